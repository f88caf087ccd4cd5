// Zelmora - network traffic monitor.
