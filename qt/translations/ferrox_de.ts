<?xml version='1.0' encoding='utf-8'?>
<TS version="2.1" language="de_DE">
<context>
    <name>ferrox</name>
    <message>
        <source>no other name is left</source>
        <translation>kein anderer Name ist mehr frei</translation>
    </message>
    <message>
        <source>ferrox: another service on the network is called so; the phone server is announced as %1.</source>
        <translation>ferrox: ein anderer Dienst im Netz heißt schon so; der Telefon-Server wird als %1 angekündigt.</translation>
    </message>
    <message>
        <source>ferrox: the phone server is not announced (Avahi: %1); phones connect by this computer's address.</source>
        <translation>ferrox: der Telefon-Server wird nicht angekündigt (Avahi: %1); Telefone verbinden sich über die Adresse dieses Computers.</translation>
    </message>
    <message>
        <source>ferrox: COM1 (%1) cannot be opened; ending.</source>
        <translation>ferrox: COM1 (%1) lässt sich nicht öffnen; Ende.</translation>
    </message>
    <message>
        <source>ferrox: COM1 (%1): %2 Ending.</source>
        <translation>ferrox: COM1 (%1): %2 Ende.</translation>
    </message>
    <message>
        <source>ferrox: %1; keeping the layout in use</source>
        <translation>ferrox: %1; der bisherige Gleisplan bleibt in Gebrauch</translation>
    </message>
    <message>
        <source>ferrox: layout read again</source>
        <translation>ferrox: Gleisplan neu gelesen</translation>
    </message>
    <message>
        <source>every address</source>
        <translation>allen Adressen</translation>
    </message>
    <message>
        <source>ferrox: serving phones on %1 port %2; COM1 is %3</source>
        <translation>ferrox: bediene Telefone auf %1, Port %2; COM1 ist %3</translation>
    </message>
    <message>
        <source>ferrox: ending</source>
        <translation>ferrox: Ende</translation>
    </message>
    <message>
        <source>ferrox: %1; the panel runs without the phone server.</source>
        <translation>ferrox: %1; das Pult läuft ohne den Telefon-Server.</translation>
    </message>
    <message>
        <source>ferrox: cannot store the port, address and line settings in %1</source>
        <translation>ferrox: Schnittstelle, Adresse und Leitungseinstellungen lassen sich nicht in %1 speichern</translation>
    </message>
    <message>
        <source>ferrox: built without Avahi: the phone server is not announced; phones connect by this computer's address.</source>
        <translation>ferrox: ohne Avahi gebaut: der Telefon-Server wird nicht angekündigt; Telefone verbinden sich über die Adresse dieses Computers.</translation>
    </message>
    <message>
        <source>cannot serve phones on %1 port %2: %3</source>
        <translation>Telefone lassen sich nicht auf %1, Port %2 bedienen: %3</translation>
    </message>
    <message>
        <source>the daemon withdrew the service</source>
        <translation>der Dienst hat den Eintrag zurückgezogen</translation>
    </message>
    <message>
        <source>ferrox: serving the browser throttle on %1 port %2; %3; COM1 is %4</source>
        <translation>ferrox: bediene den Browser-Regler auf %1, Port %2; %3; COM1 ist %4</translation>
    </message>
    <message>
        <source>ferrox: browser throttle at %1</source>
        <translation>ferrox: Browser-Regler unter %1</translation>
    </message>
    <message>
        <source>ferrox: %1; keeping the access code in use</source>
        <translation>ferrox: %1; der Zugangscode bleibt, wie er ist</translation>
    </message>
    <message>
        <source>ferrox: browser throttle: %1</source>
        <translation>ferrox: Browser-Regler: %1</translation>
    </message>
    <message>
        <source>cannot serve the browser throttle on %1 port %2: %3</source>
        <translation>der Browser-Regler lässt sich nicht auf %1, Port %2 bedienen: %3</translation>
    </message>
    <message>
        <source>QR code of the address</source>
        <translation>QR-Code der Adresse</translation>
    </message>
    <message>
        <source>Browser throttle</source>
        <translation>Browser-Regler</translation>
    </message>
    <message>
        <source>Open this address in a browser on the same network, or scan the code with a phone&apos;s camera:</source>
        <translation>Diese Adresse in einem Browser im selben Netz öffnen, oder den Code mit der Kamera eines Telefons scannen:</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>Adresse</translation>
    </message>
    <message>
        <source>Browser throttle address...</source>
        <translation>Adresse des Browser-Reglers...</translation>
    </message>
</context>
</TS>