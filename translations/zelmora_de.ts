<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>Allowance</name>
    <message>
        <source>Allowance: %1 % of %2 GB (10^9 bytes)</source>
        <translation>Kontingent: %1 % von %2 GB (10^9 Bytes)</translation>
    </message>
    <message>
        <source>%1: %2 % of the allowance used</source>
        <translation>%1: %2 % des Kontingents verbraucht</translation>
    </message>
    <message>
        <source>%1 of %2 GB since %3</source>
        <translation>%1 von %2 GB seit %3</translation>
    </message>
</context>
<context>
    <name>AllowanceDialog</name>
    <message>
        <source>The allowance is a number of GB, such as 50 or 7.5; empty or 0 for none.</source>
        <translation>Das Kontingent ist eine Zahl von GB, etwa 50 oder 7.5; leer oder 0 für keines.</translation>
    </message>
    <message>
        <source>The billing day is a day of the month from 1 to 28.</source>
        <translation>Der Abrechnungstag ist ein Tag des Monats von 1 bis 28.</translation>
    </message>
    <message>
        <source>&amp;Allowance in GB (10^9 bytes):</source>
        <translation>&amp;Kontingent in GB (10^9 Bytes):</translation>
    </message>
    <message>
        <source>Allowance in GB</source>
        <translation>Kontingent in GB</translation>
    </message>
    <message>
        <source>&amp;Billing day (1 to 28):</source>
        <translation>&amp;Abrechnungstag (1 bis 28):</translation>
    </message>
    <message>
        <source>Billing day</source>
        <translation>Abrechnungstag</translation>
    </message>
    <message>
        <source>Allowance</source>
        <translation>Kontingent</translation>
    </message>
</context>
<context>
    <name>Chart</name>
    <message>
        <source>Value must be greater than 0!</source>
        <translation>Wert muss größer als 0 sein!</translation>
    </message>
    <message>
        <source>Latest value %1, range %2 to %3</source>
        <translation>Letzter Wert %1, Bereich %2 bis %3</translation>
    </message>
    <message>
        <source>, scale %1</source>
        <translation>, Skala %1</translation>
    </message>
</context>
<context>
    <name>CommandLine</name>
    <message>
        <source>zelmora: no Qt platform plugin could be started (tried %1)
</source>
        <translation>zelmora: kein Qt-Plattform-Plugin ließ sich starten (versucht: %1)
</translation>
    </message>
    <message>
        <source>This copy keeps its settings in %1
</source>
        <translation>Diese Kopie speichert ihre Einstellungen in %1
</translation>
    </message>
    <message>
        <source>zelmora: %1 (try &apos;zelmora --help&apos; for more information)
</source>
        <translation>zelmora: %1 (»zelmora --help« gibt weitere Informationen)
</translation>
    </message>
    <message>
        <source>unexpected argument &apos;%1&apos;</source>
        <translation>unerwartetes Argument »%1«</translation>
    </message>
    <message>
        <source>option &apos;%1&apos; requires an argument</source>
        <translation>Option »%1« erfordert ein Argument</translation>
    </message>
    <message>
        <source>unrecognized option &apos;%1&apos;</source>
        <translation>unbekannte Option »%1«</translation>
    </message>
    <message>
        <source>cannot open display: DISPLAY is not set</source>
        <translation>Anzeige kann nicht geöffnet werden: DISPLAY ist nicht gesetzt</translation>
    </message>
    <message>
        <source>cannot open display %1</source>
        <translation>Anzeige %1 kann nicht geöffnet werden</translation>
    </message>
    <message>
        <source>Qt&apos;s Wayland platform plugin %1 is not installed (package qt6-wayland)</source>
        <translation>Qts Wayland-Plattform-Plugin %1 ist nicht installiert (Paket qt6-wayland)</translation>
    </message>
    <message>
        <source>cannot connect to Wayland display %1: XDG_RUNTIME_DIR is not set</source>
        <translation>keine Verbindung zur Wayland-Anzeige %1: XDG_RUNTIME_DIR ist nicht gesetzt</translation>
    </message>
    <message>
        <source>cannot connect to Wayland display %1</source>
        <translation>keine Verbindung zur Wayland-Anzeige %1</translation>
    </message>
    <message>
        <source>%1, and %2</source>
        <translation>%1, und %2</translation>
    </message>
    <message>
        <source> (set DISPLAY or WAYLAND_DISPLAY)</source>
        <translation> (DISPLAY oder WAYLAND_DISPLAY setzen)</translation>
    </message>
    <message>
        <source>Usage: zelmora [OPTION] [QT-OPTION]...
  or:  zelmora --totals[=days|months] [--interface=NAME] [--json|--prometheus]
Show how many bytes one network interface sends and receives each second, in a
small always-on-top window: as text and as two scrolling trend charts.

      --help     display this help and exit
      --version  output version information and exit

Usage reports from the totals, without a window, writing no file:
      --totals          print each interface&apos;s bytes in and out today, in this
                        and the last billing period, and the allowance&apos;s share
      --totals=days     print the last 31 days
      --totals=months   print the last 24 calendar months
      --interface=NAME  only the interface NAME
      --json            as one JSON document (its fields: man zelmora)
      --prometheus      in Prometheus&apos;s text format, for node_exporter&apos;s
                        textfile collector (--totals only, not days or months)
They add what the kernel counted since the totals were written.

Qt&apos;s own options, such as -platform NAME, -display DISPLAY, -style STYLE or
-session ID, pass on to Qt.

Where Zelmora keeps its files:
  settings (Config.ini: the interface, the chart style, the window&apos;s place)
    installed copy  $XDG_CONFIG_HOME/zelmora/ (unset: ~/.config/zelmora/)
    any other copy  Config/ in the program&apos;s folder
  usage totals (Totals.txt: bytes in and out per interface, day and month; a
  start adds what the interfaces moved while Zelmora was closed)
    installed copy  $XDG_STATE_HOME/zelmora/ (unset: ~/.local/state/zelmora/)
    any other copy  Config/ in the program&apos;s folder, beside Config.ini
In Config.ini, [Verbrauch] Monatsbeginn=N (1 to 28) starts each billing period
on day N, and [Kontingent] NAME=GB sets an interface&apos;s allowance in GB of 10^9
bytes, with a desktop notification at 80, 90 and 100 %.
</source>
        <translation>Aufruf: zelmora [OPTION] [QT-OPTION]...
  oder: zelmora --totals[=days|months] [--interface=NAME] [--json|--prometheus]
Zeigt in einem kleinen Fenster, das über allen anderen bleibt, wie viele Bytes
eine Netzwerkschnittstelle je Sekunde sendet und empfängt: als Text und als
zwei laufende Verlaufsdiagramme.

      --help     diese Hilfe anzeigen und beenden
      --version  Versionsinformation ausgeben und beenden

Verbrauchsberichte aus den Summen, ohne Fenster, ohne eine Datei zu schreiben:
      --totals          je Schnittstelle die Bytes ein und aus von heute, im
                        laufenden und im letzten Abrechnungszeitraum und den
                        Anteil am Kontingent ausgeben
      --totals=days     die letzten 31 Tage ausgeben
      --totals=months   die letzten 24 Kalendermonate ausgeben
      --interface=NAME  nur die Schnittstelle NAME
      --json            als ein JSON-Dokument (seine Felder: man zelmora)
      --prometheus      im Textformat von Prometheus, für den Textfile-Collector
                        von node_exporter (nur --totals, nicht days oder months)
Sie zählen hinzu, was der Kernel seit dem Schreiben der Summen gezählt hat.

Qts eigene Optionen wie -platform NAME, -display ANZEIGE, -style STIL oder
-session ID gehen an Qt weiter.

Wo Zelmora seine Dateien ablegt:
  Einstellungen (Config.ini: Schnittstelle, Diagrammstil, Platz des Fensters)
    installierte Kopie  $XDG_CONFIG_HOME/zelmora/ (sonst ~/.config/zelmora/)
    jede andere Kopie   Config/ im Ordner des Programms
  Verbrauchssummen (Totals.txt: Bytes ein und aus je Schnittstelle, Tag und
  Monat; ein Start trägt nach, was die Schnittstellen bewegten, während
  Zelmora geschlossen war)
    installierte Kopie  $XDG_STATE_HOME/zelmora/ (sonst ~/.local/state/zelmora/)
    jede andere Kopie   Config/ im Ordner des Programms, neben Config.ini
In Config.ini lässt [Verbrauch] Monatsbeginn=N (1 bis 28) jeden
Abrechnungszeitraum am Tag N beginnen, und [Kontingent] NAME=GB setzt das
Kontingent einer Schnittstelle in GB zu 10^9 Bytes, mit einer
Desktop-Benachrichtigung bei 80, 90 und 100 %.
</translation>
    </message>
    <message>
        <source>
Only one copy runs at a time: starting it again brings the running window to the
front.

Exit status: 0 when the window was closed or a report printed, 1 when no
display could be opened or a report could not be made, 2 for a bad command
line.

Full documentation: man zelmora
</source>
        <translation>
Es läuft immer nur eine Kopie: ein weiterer Start holt das laufende Fenster
nach vorn.

Exit-Status: 0, wenn das Fenster geschlossen oder ein Bericht ausgegeben
wurde, 1, wenn sich keine Anzeige öffnen oder kein Bericht erstellen ließ,
2 bei einer fehlerhaften Befehlszeile.

Vollständige Dokumentation: man zelmora
</translation>
    </message>
    <message>
        <source>invalid argument &apos;%1&apos; for &apos;--totals&apos; (days or months)</source>
        <translation>ungültiges Argument »%1« für »--totals« (days oder months)</translation>
    </message>
    <message>
        <source>options &apos;%1&apos; and &apos;%2&apos; do not go together</source>
        <translation>die Optionen »%1« und »%2« passen nicht zusammen</translation>
    </message>
    <message>
        <source>option &apos;--interface&apos; requires an interface&apos;s name</source>
        <translation>Option »--interface« erfordert den Namen einer Schnittstelle</translation>
    </message>
    <message>
        <source>option &apos;--interface&apos; names two interfaces</source>
        <translation>Option »--interface« nennt zwei Schnittstellen</translation>
    </message>
    <message>
        <source>option &apos;%1&apos; doesn&apos;t allow an argument</source>
        <translation>Option »%1« erlaubt kein Argument</translation>
    </message>
    <message>
        <source>option &apos;%1&apos; needs --totals</source>
        <translation>Option »%1« braucht --totals</translation>
    </message>
    <message>
        <source>option &apos;%1&apos; does not go with &apos;%2&apos;</source>
        <translation>Option »%1« passt nicht zu »%2«</translation>
    </message>
</context>
<context>
    <name>Dates</name>
    <message>
        <source>Jan</source>
        <translation>Jan</translation>
    </message>
    <message>
        <source>Feb</source>
        <translation>Feb</translation>
    </message>
    <message>
        <source>Mar</source>
        <translation>Mär</translation>
    </message>
    <message>
        <source>Apr</source>
        <translation>Apr</translation>
    </message>
    <message>
        <source>May</source>
        <translation>Mai</translation>
    </message>
    <message>
        <source>Jun</source>
        <translation>Jun</translation>
    </message>
    <message>
        <source>Jul</source>
        <translation>Jul</translation>
    </message>
    <message>
        <source>Aug</source>
        <translation>Aug</translation>
    </message>
    <message>
        <source>Sep</source>
        <translation>Sep</translation>
    </message>
    <message>
        <source>Oct</source>
        <translation>Okt</translation>
    </message>
    <message>
        <source>Nov</source>
        <translation>Nov</translation>
    </message>
    <message>
        <source>Dec</source>
        <translation>Dez</translation>
    </message>
    <message>
        <source>%1 %2</source>
        <translation>%1. %2</translation>
    </message>
    <message>
        <source>%1 %2 %3</source>
        <translation>%1. %2 %3</translation>
    </message>
    <message>
        <source>January</source>
        <translation>Januar</translation>
    </message>
    <message>
        <source>February</source>
        <translation>Februar</translation>
    </message>
    <message>
        <source>March</source>
        <translation>März</translation>
    </message>
    <message>
        <source>April</source>
        <translation>April</translation>
    </message>
    <message>
        <source>June</source>
        <translation>Juni</translation>
    </message>
    <message>
        <source>July</source>
        <translation>Juli</translation>
    </message>
    <message>
        <source>August</source>
        <translation>August</translation>
    </message>
    <message>
        <source>September</source>
        <translation>September</translation>
    </message>
    <message>
        <source>October</source>
        <translation>Oktober</translation>
    </message>
    <message>
        <source>November</source>
        <translation>November</translation>
    </message>
    <message>
        <source>December</source>
        <translation>Dezember</translation>
    </message>
</context>
<context>
    <name>Errors</name>
    <message>
        <source>Unknown error</source>
        <translation>Unbekannter Fehler</translation>
    </message>
    <message>
        <source>Permission denied</source>
        <translation>Keine Berechtigung</translation>
    </message>
    <message>
        <source>Operation not permitted</source>
        <translation>Die Operation ist nicht erlaubt</translation>
    </message>
    <message>
        <source>No such file or directory</source>
        <translation>Datei oder Verzeichnis nicht gefunden</translation>
    </message>
    <message>
        <source>Not a directory</source>
        <translation>Ist kein Verzeichnis</translation>
    </message>
    <message>
        <source>Is a directory</source>
        <translation>Ist ein Verzeichnis</translation>
    </message>
    <message>
        <source>Invalid argument</source>
        <translation>Das Argument ist ungültig</translation>
    </message>
    <message>
        <source>File too large</source>
        <translation>Die Datei ist zu groß</translation>
    </message>
    <message>
        <source>No space left on device</source>
        <translation>Auf dem Gerät ist kein Speicherplatz mehr verfügbar</translation>
    </message>
    <message>
        <source>Disk quota exceeded</source>
        <translation>Der zugewiesene Plattenplatz (Quota) ist überschritten</translation>
    </message>
    <message>
        <source>Read-only file system</source>
        <translation>Das Dateisystem ist nur lesbar</translation>
    </message>
    <message>
        <source>Too many levels of symbolic links</source>
        <translation>Zu viele Ebenen aus symbolischen Links</translation>
    </message>
    <message>
        <source>File exists</source>
        <translation>Die Datei existiert bereits</translation>
    </message>
    <message>
        <source>Cannot allocate memory</source>
        <translation>Nicht genügend Hauptspeicher verfügbar</translation>
    </message>
    <message>
        <source>Input/output error</source>
        <translation>Eingabe-/Ausgabefehler</translation>
    </message>
    <message>
        <source>File name too long</source>
        <translation>Der Dateiname ist zu lang</translation>
    </message>
    <message>
        <source>Too many open files</source>
        <translation>Zu viele offene Dateien</translation>
    </message>
    <message>
        <source>Too many open files in system</source>
        <translation>Zu viele offene Dateien im System</translation>
    </message>
    <message>
        <source>Invalid cross-device link</source>
        <translation>Ungültiger Link über Gerätegrenzen hinweg</translation>
    </message>
    <message>
        <source>Device or resource busy</source>
        <translation>Das Gerät oder die Ressource ist belegt</translation>
    </message>
    <message>
        <source>Error %1</source>
        <translation>Fehler %1</translation>
    </message>
</context>
<context>
    <name>Files</name>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>Written: %1</source>
        <translation>Geschrieben: %1</translation>
    </message>
    <message>
        <source>Read: %1</source>
        <translation>Gelesen: %1</translation>
    </message>
    <message>
        <source>Cannot write to %1</source>
        <translation>In %1 kann nicht geschrieben werden</translation>
    </message>
</context>
<context>
    <name>InputDialog</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>MonitorWindow</name>
    <message>
        <source>Line</source>
        <translation>Linie</translation>
    </message>
    <message>
        <source>3D</source>
        <translation>3D</translation>
    </message>
    <message>
        <source>Bars</source>
        <translation>Balken</translation>
    </message>
    <message>
        <source>Usage</source>
        <translation>Verbrauch</translation>
    </message>
    <message>
        <source>No network selected</source>
        <translation>Kein Netzwerk ausgewählt</translation>
    </message>
    <message>
        <source>Traffic out  </source>
        <translation>Traffic out  </translation>
    </message>
    <message>
        <source>Traffic in  </source>
        <translation>Traffic in  </translation>
    </message>
    <message>
        <source>Today</source>
        <translation>Heute</translation>
    </message>
    <message>
        <source>This month</source>
        <translation>Dieser Monat</translation>
    </message>
    <message>
        <source>This period</source>
        <translation>Dieser Zeitraum</translation>
    </message>
    <message>
        <source>Since start</source>
        <translation>Seit Start</translation>
    </message>
    <message>
        <source>Traffic out</source>
        <translation>Traffic out</translation>
    </message>
    <message>
        <source>Traffic in</source>
        <translation>Traffic in</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>Verbindung</translation>
    </message>
</context>
<context>
    <name>Report</name>
    <message>
        <source>today</source>
        <translation>heute</translation>
    </message>
    <message>
        <source>this period</source>
        <translation>dieser Zeitraum</translation>
    </message>
    <message>
        <source>last period</source>
        <translation>letzter Zeitraum</translation>
    </message>
    <message>
        <source>%1 % of %2 GB</source>
        <translation>%1 % von %2 GB</translation>
    </message>
    <message>
        <source>Interface</source>
        <translation>Schnittstelle</translation>
    </message>
    <message>
        <source>Period</source>
        <translation>Zeitraum</translation>
    </message>
    <message>
        <source>From</source>
        <translation>Von</translation>
    </message>
    <message>
        <source>To</source>
        <translation>Bis</translation>
    </message>
    <message>
        <source>In</source>
        <translation>Ein</translation>
    </message>
    <message>
        <source>Out</source>
        <translation>Aus</translation>
    </message>
    <message>
        <source>Allowance</source>
        <translation>Kontingent</translation>
    </message>
    <message>
        <source>Date</source>
        <translation>Datum</translation>
    </message>
    <message>
        <source>Month</source>
        <translation>Monat</translation>
    </message>
    <message>
        <source>no usage totals: no folder to keep them in (no home folder)</source>
        <translation>keine Verbrauchssummen: kein Ordner, sie abzulegen (kein Persönlicher Ordner)</translation>
    </message>
    <message>
        <source>no usage totals yet in %1</source>
        <translation>noch keine Verbrauchssummen in %1</translation>
    </message>
    <message>
        <source>zelmora: cannot read %1: %2
</source>
        <translation>zelmora: %1 kann nicht gelesen werden: %2
</translation>
    </message>
    <message>
        <source>zelmora: cannot read %1: line %2 is no line of totals
</source>
        <translation>zelmora: %1 kann nicht gelesen werden: Zeile %2 ist keine Zeile mit Summen
</translation>
    </message>
    <message>
        <source>zelmora: no usage totals for interface &apos;%1&apos; in %2
</source>
        <translation>zelmora: keine Verbrauchssummen für die Schnittstelle »%1« in %2
</translation>
    </message>
    <message>
        <source>zelmora: cannot write the report: %1
</source>
        <translation>zelmora: der Bericht kann nicht geschrieben werden: %1
</translation>
    </message>
</context>
<context>
    <name>Totals</name>
    <message>
        <source>larger than %1</source>
        <translation>größer als %1</translation>
    </message>
    <message>
        <source>not a regular file</source>
        <translation>keine reguläre Datei</translation>
    </message>
    <message>
        <source>Totals are not being saved: %1</source>
        <translation>Die Summen werden nicht gespeichert: %1</translation>
    </message>
    <message>
        <source>no folder to keep them in (no home folder).</source>
        <translation>kein Ordner für sie (kein Home-Ordner).</translation>
    </message>
    <message>
        <source>line %1 cannot be read</source>
        <translation>Zeile %1 ist nicht lesbar</translation>
    </message>
    <message>
        <source>%1 (%2) could not be moved aside: %3.</source>
        <translation>%1 (%2) ließ sich nicht beiseitelegen: %3.</translation>
    </message>
    <message>
        <source>%1 (%2) could not be moved aside.</source>
        <translation>%1 (%2) ließ sich nicht beiseitelegen.</translation>
    </message>
</context>
<context>
    <name>UsageWindow</name>
    <message>
        <source> (today, period start)</source>
        <translation> (heute, Zeitraumbeginn)</translation>
    </message>
    <message>
        <source> (today)</source>
        <translation> (heute)</translation>
    </message>
    <message>
        <source> (period start)</source>
        <translation> (Zeitraumbeginn)</translation>
    </message>
    <message>
        <source>Days</source>
        <translation>Tage</translation>
    </message>
    <message>
        <source>%1: in %2, out %3</source>
        <translation>%1: in %2, out %3</translation>
    </message>
    <message>
        <source>out %1
in %2</source>
        <translation>out %1
in %2</translation>
    </message>
    <message>
        <source>caught up at a start: out %1, in %2</source>
        <translation>beim Start nachgetragen: out %1, in %2</translation>
    </message>
    <message>
        <source>Bytes out per day, scale %1:</source>
        <translation>Bytes out pro Tag, Skala %1:</translation>
    </message>
    <message>
        <source>Bytes in per day, scale %1:</source>
        <translation>Bytes in pro Tag, Skala %1:</translation>
    </message>
    <message>
        <source>Today %1</source>
        <translation>Heute %1</translation>
    </message>
    <message>
        <source>, period start %1</source>
        <translation>, Zeitraumbeginn %1</translation>
    </message>
    <message>
        <source>Allowance...</source>
        <translation>Kontingent…</translation>
    </message>
    <message>
        <source>Usage</source>
        <translation>Verbrauch</translation>
    </message>
    <message>
        <source>Traffic out, last 31 days</source>
        <translation>Traffic out, letzte 31 Tage</translation>
    </message>
    <message>
        <source>Traffic out per day</source>
        <translation>Traffic out pro Tag</translation>
    </message>
    <message>
        <source>Traffic in, last 31 days</source>
        <translation>Traffic in, letzte 31 Tage</translation>
    </message>
    <message>
        <source>Traffic in per day</source>
        <translation>Traffic in pro Tag</translation>
    </message>
    <message>
        <source>This month</source>
        <translation>Dieser Monat</translation>
    </message>
    <message>
        <source>Last month</source>
        <translation>Letzter Monat</translation>
    </message>
    <message>
        <source>This period</source>
        <translation>Dieser Zeitraum</translation>
    </message>
    <message>
        <source>Last period</source>
        <translation>Letzter Zeitraum</translation>
    </message>
</context>
</TS>
