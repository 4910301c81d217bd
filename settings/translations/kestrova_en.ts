<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>AIChat</name>
    <message>
        <source>Reasoning</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>AI Chat</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose images, PDFs or text files to send with your next message.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Attach</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The chat could not be saved. It will be saved whole at its next change.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Chat</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> (Conflicted Copy)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The response could not be copied.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>AIChatContext</name>
    <message numerus="yes">
        <source>Context %1, %2 of %Ln messages sent</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
</context>
<context>
    <name>AIConnectionEditor</name>
    <message numerus="yes">
        <source>%n levels</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
</context>
<context>
    <name>AIModelChecklist</name>
    <message>
        <source>Default</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>AIProviders</name>
    <message numerus="yes">
        <source>%n models</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
</context>
<context>
    <name>AIScreen</name>
    <message numerus="yes">
        <source>%n files attached</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
</context>
<context>
    <name>AISettings</name>
    <message numerus="yes">
        <source>%n API connections</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
</context>
<context>
    <name>AppCore</name>
    <message>
        <source>Relaunch Kestrova?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The new language applies after Kestrova relaunches.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Relaunch</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Later</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 opens Kestrova. Change it in Settings → General.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set a shortcut to open Kestrova in Settings → General.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn’t Relaunch Kestrova</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The shell that starts Kestrova again (/bin/sh) could not be started, so Kestrova keeps running. Quit it and start it again from your applications menu.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Settings didn&apos;t open, so what you typed for it was not kept. Open Settings again to go on.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>AppEntry</name>
    <message>
        <source>URL</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>AppMCP</name>
    <message>
        <source>To sign in, open this address in a browser: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Backup</name>
    <message>
        <source>A .kestrova file exported from Kestrova.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> — couldn&apos;t be read</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A .rayconfig file from Raycast 2.0 or later.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> — Raycast export</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> — not a Raycast export</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This backup was made by a different version of Kestrova (format %lld, expected %lld). Export again from the computer that has your setup.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This file isn&apos;t a Kestrova backup, or it&apos;s damaged.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t create the folder “%1”.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t write “%1”: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This doesn&apos;t look like a Raycast export (.rayconfig).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Incorrect passphrase, or the file is corrupted.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The Raycast export could not be read.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This export is too large to import. Clear some Raycast clipboard history and export again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t import quicklinks: %@</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The quicklinks database couldn&apos;t be written.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This backup contains %lld custom commands and %lld global shortcuts. Custom commands can run arbitrary shell code. Only import files you trust.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t write the backup file.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This file holds more than %1 files, more than any Kestrova backup, so it wasn&apos;t opened.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This file would unpack to more than %1, more than there is room for, so it wasn&apos;t opened.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t read the clipboard history: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t read the folder “%1”: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>an entry without a name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%lld more</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Left out 1 entry of this file whose path leads outside the backup: %@.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Left out %lld entries of this file whose paths lead outside the backup: %@.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Calendar</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dictation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quick Actions</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Extensions</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Turn on %@ in Settings; it asks before it starts.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Turn on %@ in Settings; each asks before it starts.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t write the backup file: the disk is full. Free some space, or choose another disk.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t write the backup file: it&apos;s larger than this disk takes in one file. Choose another disk.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t write the backup file: this folder can&apos;t be written to. Choose another folder.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t read “%1” from the copy gathered for the backup: it changed while it was read. The backup file wasn&apos;t written; export again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t read “%1” from the copy gathered for the backup (%2). The backup file wasn&apos;t written; export again.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CalcDates</name>
    <message>
        <source>%1 at %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>(±1 day)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CalculatorCard</name>
    <message>
        <source>Exchange rates can&apos;t be refreshed: no currency feed is set.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Refresh Exchange Rates</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Calendar</name>
    <message>
        <source>The desktop&apos;s calendars are not available.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This meeting is no longer in your calendar</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Meeting Link</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Now</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>(No Title)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ChatAttachment</name>
    <message>
        <source>Image</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>%n attachments is all one message can carry.</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
</context>
<context>
    <name>ChatCodeHeader</name>
    <message>
        <source>Copy Code</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copied</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ChatComposer</name>
    <message>
        <source>Message</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ChatHistory</name>
    <message>
        <source>Chat history is unavailable</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No chats yet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No matching chats</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ChatMessage</name>
    <message>
        <source>Calling %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Called %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Called 1 tool</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>This reply was cut at %Ln characters, the most one reply may hold.</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Called %n tools</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source>Called 1 tool · %1 failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>Called %n tools · %1 failed</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
</context>
<context>
    <name>ChatTranscript</name>
    <message>
        <source>Copied</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Clipboard</name>
    <message>
        <source>Not kept: the last text copied is over 32,000 characters.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn’t save the copy to clipboard history. It stays in the list until Kestrova quits.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn’t save to clipboard history.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ClipboardHistory</name>
    <message>
        <source>No matches for “%1”.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Paste to %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Paste as Plain Text to %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Filter by type  Ctrl+P</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Paste</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy to Clipboard</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Paste as Plain Text</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Paste and Keep Window Open</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Edit Entry</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unpin Entry</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pin Entry</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy Text</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show in File Manager</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy Path</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete Entry</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete All Entries</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show Preview</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ClipboardInfo</name>
    <message>
        <source>Information</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CloudSync</name>
    <message>
        <source> (Conflicted Copy)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ColorFormat</name>
    <message>
        <source>Hex</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hex with Alpha</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>HSL with Alpha</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CommandID</name>
    <message>
        <source>Settings</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CommandOutput</name>
    <message>
        <source>%1s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1m %2s</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CustomCommands</name>
    <message>
        <source>Command Output</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose a folder of Raycast script commands.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Import</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose the folder this command runs in.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>%n saved custom command(s) could not be read. They are kept as they are.</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source>Enter a name for the command.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter a command to run.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A custom command with this name already exists.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Names and commands cannot contain null characters.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hidden from root search</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>Imported %n commands. Skipped %1 already in your library.</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Imported %n commands.</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Import %n scripts?</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
</context>
<context>
    <name>CustomWindowSize</name>
    <message numerus="yes">
        <source>%n saved window size(s) could not be read. A copy of them is kept.</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source>%1 · Offset %2, %3 pt</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter a name for the size.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A custom size with this name already exists.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Names cannot contain null characters.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DateSection</name>
    <message>
        <source>Today</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Yesterday</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This Week</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This Month</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Earlier</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pinned</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Dictation</name>
    <message>
        <source>No microphone is available.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Allow Kestrova to use the microphone in Settings.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t start recording from this microphone.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download the selected dictation model first.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wait for the current dictation to finish.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The dictation model couldn&apos;t process the recording.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The dictation model couldn&apos;t be removed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The speech worker couldn&apos;t start: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>nothing arrived for %n second(s)</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
</context>
<context>
    <name>Dictionary</name>
    <message>
        <source>No dictionary server is running on this computer. Install one with “apt install dictd dict-gcide dict-wn”.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The dictionary server didn’t answer in time.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The dictionary server’s answer was too large.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The dictionary server gave an answer that can’t be read.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>That text can’t be looked up.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Thesaurus</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dictionary</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No application on this computer opens dictionary links.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn’t copy to the clipboard.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Emoji</name>
    <message>
        <source>Default</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Light</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Medium Light</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Medium</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Medium Dark</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dark</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All Categories</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pinned</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Frequently Used</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t save Emoji &amp; Symbols pins</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Extensions</name>
    <message>
        <source>%1 has no built bundle — reinstall the extension.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This command needs its preferences set first: %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Background refresh failed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Already refreshing.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Another extension command is running. Try again when it finishes.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Timed out.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>“%1” could not be moved to the Trash.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t read %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 doesn&apos;t contain a Raycast extension manifest.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The extension runtime failed to start: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is missing from the app bundle.</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>The command ran for %n seconds without a pause and was stopped.</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source>%1 is larger than %2, too large for an extension manifest.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 isn&apos;t a regular file.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 can&apos;t run without its password, which the keyring did not give. Unlock the keyring in %2, then run the command again.</source>
        <extracomment>%2 is the program that unlocks the keyring: Passwords and Keys, KWallet Manager or another.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 runs without its passwords, which the keyring did not give. Unlock the keyring in %2, then run the command again to use them.</source>
        <extracomment>%2 is the program that unlocks the keyring: Passwords and Keys, KWallet Manager or another.</extracomment>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Fallback</name>
    <message>
        <source>Open Quicklink</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ask Quick AI</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search Files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Run Shell Command</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Define Word</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use “%1” with…</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FileSearch</name>
    <message>
        <source>The file doesn’t exist.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File is no longer available</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Computer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Only items whose names are valid UTF-8 can be moved to the Trash.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The Trash folder could not be made.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The Trash did not take it.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FileSearchFilter</name>
    <message>
        <source>All Types</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Folders</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Documents</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Images</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Audio</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Videos</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Archives</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No files found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No folders found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No documents found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No images found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No audio found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No videos found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No archives found</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FileSearchScreen</name>
    <message>
        <source>Filter by type  Ctrl+P</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FileSearchSettings</name>
    <message numerus="yes">
        <source>%n folders here could not be read: their owner or permissions keep Kestrova out, so their files are not found.%1 Add them to Ignore Patterns to leave them out, or let your account read them (chmod u+rx, or ask their owner), then choose Rebuild Index.</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n other disks or shares are mounted inside this folder (%1). File Search does not cross into them, so their files are not found: to search one, add it with Add….</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 and %n more</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
</context>
<context>
    <name>HyperKey</name>
    <message>
        <source>The hyper key needs an X11 desktop; under Wayland keys keep their own meaning.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All keyboards (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quit %1 to use the Hyper Key</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>InstalledAI</name>
    <message>
        <source>Claude’s MCP configuration is managed by your organization.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ask mode · your Cursor MCP servers still apply</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>InstalledAIManager</name>
    <message>
        <source>Nothing can be run at %1. Check the command path.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>InstalledAgents</name>
    <message>
        <source>Use Command</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>InterfaceSize</name>
    <message>
        <source>Default</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Large</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Larger</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Kestrova</name>
    <message>
        <source>Length</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Weight</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Temperature</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unit-category-time</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Area</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Volume</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Digital Storage</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Angle</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Speed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pressure</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Data Transfer Rate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Acceleration</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Force</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Energy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Power</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Frequency</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Electric Current</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Voltage</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Resistance</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Electric Charge</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Volume Flow Rate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Capacitance</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Inductance</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Conductance</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Magnetic Flux</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Magnetic Flux Density</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Torque</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Amount of Substance</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fuel Economy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fuel Consumption</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pixels</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pixel Area</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pixel Density</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Compound Units</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>%n Minutes</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Rate limit reached — retry after %1 seconds.</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Stopped after %n rounds of tool calls.</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source>Date</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unix Seconds</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unix Milliseconds</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Midpoint</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remaining</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Total</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Week of the Year</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Week of the Month</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Day of the Month</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Day of the Year</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Day of the Week</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Age</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Return</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Investment</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Monthly Payment</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Annual Payment</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Total Payment</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Monthly Interest</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Annual Interest</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Total Interest</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Present Value</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Interest</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Future Value</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scientific</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Degrees, Minutes, Seconds</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hours, Minutes, Seconds</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Lap Time</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Duration</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Growth Rate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remainder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Prime Number</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clamped</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Root</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Proportion</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Combinations</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Permutations</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Logarithm</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Multiplier</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Average</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sum</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Minimum</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Maximum</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Median</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Count</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Standard Deviation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Result</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tip</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Discounted</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Increased</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tax</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Decreased</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Percentage</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Percent Change</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Time Saved</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Characters</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Words</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>Imported %n quicklinks.</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Imported %n quicklinks. Skipped %1 already in your library.</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Add %n quicklinks from a link?</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Exported %n Quicklinks</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 Plus %n more.</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n snippet files couldn’t be loaded</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Add %n snippets from a link?</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Imported %n snippets.</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source>Primary window</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Secondary window</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The sync server refused the user name or password.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The sync server is busy.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The sync server has no room left.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The sync server failed (HTTP %1).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The sync server answered HTTP %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The sync server&apos;s address isn&apos;t a web address.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The sync server&apos;s address must begin with https:// (plain http:// is only for this computer).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The sync server&apos;s address must begin with https://.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No sync server is set.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The sync server did not answer in time.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No such record.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The sync server gives its files no ETag.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The sync server&apos;s folder doesn&apos;t exist. Create it on the server, or correct the Address in Settings → Cloud Sync.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The sync server ignores conditional writes, so two computers could overwrite each other&apos;s changes.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Another computer made the zone first.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The sync data is gone from the server.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The sync server&apos;s folder listing could not be read.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No such asset.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The record changed on the server.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Granted</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not granted</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Asked at first paste</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not asked yet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kestrova&apos;s network module (%1) could not be loaded: %2. Reinstalling Kestrova puts it back.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No microphone</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The sync server sent an answer larger than %1, more than any sync data, so it wasn&apos;t read. Check the server&apos;s address in Settings → Cloud Sync.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The sync server refused access to the sync folder (HTTP 403). Check on the server that this account may read and write it, and the user name in Settings → Cloud Sync.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Launcher</name>
    <message>
        <source>Turn on %1?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Window Management</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>“%1” belongs to %2, which is turned off. Turning it on also lists its other commands; you can turn it off again in Settings.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Turn On</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Removed from Favorites</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Added to Favorites</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Turned off · Return turns it on</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Extension Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add Extension</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable Extensions</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LauncherFileFormat</name>
    <message>
        <source>“%1”: “%2” needs quotes, or null</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>“%1”: “showInLauncher” needs true or false</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>“%1” needs an object</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LauncherItemControls</name>
    <message>
        <source>Show in launcher. Its shortcut works either way.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show %1 in launcher</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LauncherItemsSection</name>
    <message>
        <source>No matches for “%1”.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LauncherList</name>
    <message>
        <source>Folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MCP</name>
    <message>
        <source>The sign-in could not be saved, because the keyring did not give the server&apos;s stored secrets. Unlock the keyring in %1, then try again.</source>
        <extracomment>%1 is the program that unlocks the keyring: Passwords and Keys, KWallet Manager or another.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The sign-out could not be saved, because the keyring did not give the server&apos;s stored secrets. Unlock the keyring in %1, then sign out again.</source>
        <extracomment>%1 is the program that unlocks the keyring: Passwords and Keys, KWallet Manager or another.</extracomment>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MainRole</name>
    <message>
        <source>Couldn&apos;t save your settings (%1). Kestrova keeps them and tries again; check that your home folder has space and can be written.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MenuSearchScreen</name>
    <message>
        <source>Activate Menu Item</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Notes</name>
    <message>
        <source>Untitled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start writing…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> (This Computer)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Notes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file could not be moved to the Trash.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>“%1” can&apos;t be used as a note title.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The note isn&apos;t valid UTF-8. (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The note file is outside the notes folder. (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>“%1” was changed by another program while you were typing. Its file keeps that version; your text is kept beside it as “%2”.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not access %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The folder could not be created.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The folder could not be read.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file doesn&apos;t exist.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>It isn&apos;t a regular file.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> (Conflicted Copy)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 (This Computer)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>“%1” isn&apos;t synced: it&apos;s larger than %2, more than a note holds. Split it into smaller notes, or move it out of the notes folder.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>“%1” is larger than %2, more than the notes window opens. Open it from the notes folder in a text editor, or split it into smaller notes.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>NoticeCard</name>
    <message>
        <source>%1 is used by %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Press a different shortcut.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is already in use</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disable or change it where it’s assigned to use it in Kestrova.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The desktop&apos;s launcher also uses %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Turn off its shortcut and use it for Kestrova.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Replace</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open Kestrova with %1?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>It’s free on this computer, and you can change it anytime.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 needs Accessibility access</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This desktop doesn&apos;t let Kestrova watch modifier keys. Type a different shortcut.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 now opens Kestrova</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The desktop launcher’s shortcut is turned off.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Undo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open Kestrova with a shortcut of your desktop</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copied</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy Command</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>It&apos;s in Settings → Keyboard → View and Customise Shortcuts → Custom Shortcuts, where you can change it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kestrova adds it to your desktop&apos;s custom shortcuts, running “%1”.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Adding…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add Shortcut</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>QFileDialog</name>
    <message>
        <source>Applications (*.desktop)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Connection failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start the local service or check its socket path: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use Folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Snippet argument </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Output volume</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There is no window to arrange.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The window manager offers no desktops to switch between.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This window can&apos;t change to or from full screen.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show in launcher</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disables the feature and its associated shortcuts.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This location no longer exists.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clipboard entry</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable System Actions</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search system actions…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nothing here yet.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable Desktop Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search desktop settings…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No settings panels found. The desktop&apos;s own settings programs (desktop entries in the Settings category) are listed here once installed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This size</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is smaller than this window can be: it needs at least %2 × %3 pixels.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is narrower than this window can be: it needs at least %2 pixels across.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is shorter than this window can be: it needs at least %2 pixels down.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1’s window closed before it could be moved.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The window closed before it could be moved.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1’s window is full screen, and the window manager doesn’t let it move until it leaves full screen.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The window is full screen, and the window manager doesn’t let it move until it leaves full screen.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The window manager doesn’t let %1’s window move.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The window manager doesn’t let this window move.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn’t move %1’s window: the window manager kept it where it was.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn’t move the window: the window manager kept it where it was.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The window manager didn’t let %1’s window resize.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The window manager didn’t let this window resize.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1’s window didn’t leave full screen, so it wasn’t moved.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The window didn’t leave full screen, so it wasn’t moved.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Quicklinks</name>
    <message>
        <source>Quicklinks are turned off in Settings.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> (Conflicted Copy)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Room</name>
    <message>
        <source>1 window</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>%n windows</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
</context>
<context>
    <name>SearchSensitivity</name>
    <message>
        <source>Low</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Medium</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>High</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SettingsApp</name>
    <message>
        <source>%1 (Settings)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SettingsFile</name>
    <message>
        <source>settings.json could not be read: your text is kept as %1, and the file now holds the current settings.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SettingsForm</name>
    <message>
        <source>The folder could not be shown</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The folder is %1.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SettingsLink</name>
    <message>
        <source>Lost the connection to Kestrova.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The data couldn’t be read because it isn’t in the correct format.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SettingsProcessController</name>
    <message>
        <source>Couldn&apos;t open Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t open Settings: Kestrova can&apos;t check its own program file. Quit and open it again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Settings closed unexpectedly. Open Settings again to go on.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SettingsRole</name>
    <message>
        <source>Passwords Not Saved</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kestrova quit or stopped answering before it saved the passwords you typed, and the keyring did not take them either:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kestrova quit or stopped answering before it confirmed your latest changes in Settings. Once Kestrova runs, open Settings and check them, and make again any that are missing.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Changes Not Confirmed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start Kestrova, open Settings → Extensions and type them again (unlock the keyring in %1 if it asks).</source>
        <extracomment>%1 is the program that unlocks the keyring: Passwords and Keys, KWallet Manager or another.</extracomment>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SettingsWindow</name>
    <message>
        <source>Lost the connection to Kestrova.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kestrova isn&apos;t running, so it can&apos;t do this now. Start Kestrova, open Settings from it, and try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kestrova Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This desktop runs no system tray, so the icon can&apos;t appear. On GNOME, the “AppIndicator and KStatusNotifierItem Support” extension adds one.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This desktop runs no system tray, so the icon can&apos;t appear. Add the System Tray widget to a Plasma panel.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This desktop runs no system tray, so the icon can&apos;t appear. swaybar shows one: add a bar block to ~/.config/sway/config and reload sway (swaymsg reload).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This desktop runs no system tray, so the icon can&apos;t appear. A panel with a system tray shows it.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Snippets</name>
    <message>
        <source> (Conflicted Copy)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>“%1” isn&apos;t synced: it&apos;s larger than %2, more than a snippet holds. Shorten it, or move it out of the snippets folder.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>StoreDamage</name>
    <message>
        <source>AI chats</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your AI chats couldn&apos;t be read, so the chat history starts empty. </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kestrova couldn&apos;t read its settings file (%1), so it started with default settings.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kestrova is quitting; restore it after the next start.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The kept file still can&apos;t be read (%1). Mend it and choose Restore again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clipboard history</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The clipboard history couldn&apos;t be read, so a new, empty history was started. </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Launcher ranking</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The record of what you open most couldn&apos;t be read, so results are ranked as on a new installation.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The kept file still can&apos;t be read. Mend it and choose Restore again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cloud Sync</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cloud Sync&apos;s record of what it has synced couldn&apos;t be read. The next sync compares everything with the server again; nothing on the server is lost.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quicklinks</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your quicklinks couldn&apos;t be read, so Kestrova started with none. </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Snippets</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A snippet file couldn&apos;t be read and is left as it is: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1, item %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 › %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kestrova couldn&apos;t read its settings file whole (%1), but every setting in it could be read and is in use.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kestrova couldn&apos;t read all of its settings file (%1). The settings it could read are in use. These could not be read and are at their defaults; the kept file below still holds them:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Text that names no setting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1, which held: %2</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Symbols</name>
    <message>
        <source>Automatic</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SystemActionCoordinator</name>
    <message numerus="yes">
        <source>Quit %n applications?</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
</context>
<context>
    <name>SystemActionRunner</name>
    <message numerus="yes">
        <source>%n Disks Ejected</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
</context>
<context>
    <name>Uninstall</name>
    <message>
        <source>Couldn’t Show the Properties</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No file manager answered. Open the file&apos;s properties in your file manager instead.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kestrova can’t uninstall this app.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The search was cancelled.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ticked</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not ticked</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Updates</name>
    <message>
        <source>Update failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Try Again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kestrova cannot start itself again here. Quit it and start it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Updated to Kestrova %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kestrova %1 could not be installed. Check for updates to try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The update could not be saved in %1: %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Free some space on that disk, then choose Try Again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Make sure that folder can hold the download, then choose Try Again.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>WebDAVCloudDatabase</name>
    <message>
        <source>The sync server gives weak ETags to new files, so it can&apos;t tell two computers&apos; changes apart. With Apache, set &quot;FileETag Digest&quot;.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>WebLink</name>
    <message>
        <source>The web browser could not open the page (xdg-open ended with status %1).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file manager could not open the folder (xdg-open ended with status %1).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The program could not open the file (xdg-open ended with status %1).</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>WebLinkOpening</name>
    <message>
        <source>The page could not be opened</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The page is at %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The message could not be written</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Write to %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>WindowCommand</name>
    <message>
        <source>Left Half</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Right Half</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Top Half</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bottom Half</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Top Left Quarter</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Top Right Quarter</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bottom Left Quarter</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bottom Right Quarter</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>First Three Fourths</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Last Three Fourths</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>First Third</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Center Third</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Last Third</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>First Two Thirds</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Last Two Thirds</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Maximize</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Almost Maximize</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reasonable Size</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Maximize Height</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Maximize Width</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Center</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Center Half</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Center Two Thirds</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Make Larger</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Make Smaller</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restore Window</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move Left</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move Right</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move Up</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move Down</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move to Left Edge</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move to Right Edge</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move to Top Edge</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move to Bottom Edge</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move to Next Display</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move to Previous Display</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Toggle Fullscreen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Switch to Previous Space</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Switch to Next Space</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Halves</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quarters</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fourths</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Thirds</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sizing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Moving</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fullscreen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Spaces</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>WindowLayout</name>
    <message>
        <source>%1 Copy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 window</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>%n windows</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source>%1 windows · %2 displays</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Display</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>WindowLayoutAnchor</name>
    <message>
        <source>Top Left</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Top</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Top Right</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Left</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Center</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Right</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bottom Left</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bottom</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bottom Right</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>WindowLayoutCoordinator</name>
    <message numerus="yes">
        <source>%n apps didn&apos;t open</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n apps couldn&apos;t open</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n more windows couldn&apos;t be moved</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
</context>
<context>
    <name>WindowLayoutPlan</name>
    <message numerus="yes">
        <source>%n displays not connected</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n entries skipped</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
</context>
<context>
    <name>WindowLayoutStore</name>
    <message numerus="yes">
        <source>%n saved window layout(s) could not be read. A copy of them is kept.</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
</context>
<context>
    <name>WindowManagementFile</name>
    <message numerus="yes">
        <source>%n custom sizes were skipped: a name is empty or used twice</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n layouts were skipped: a name is empty or used twice, or it has no apps</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n rooms were skipped: a name is empty or used twice, or it has no windows</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
</context>
<context>
    <name>WindowSwitcher</name>
    <message>
        <source>Navigation is turned off in Settings.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kit</name>
    <message>
        <source>Enable extensions?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Extensions are third-party JavaScript, run on this computer. A running command holds a JavaScript engine in memory until you leave it — expect Kestrova to use noticeably more RAM while one is open.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Uninstall %1?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Removes the extension and everything it stored — its preferences, its cache and its own files — on this computer and your other computers.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Removes the extension and everything it stored — its preferences, its cache and its own files. Its commands leave the launcher.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Uninstall</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clean up %1?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Removes build files left by an interrupted install, and the storage of extensions that are no longer installed. Installed extensions are untouched.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clean Up</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable Dictation?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Continue</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move to Trash</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kestrova reads today&apos;s events to find join links. Nothing leaves this computer.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kestrova reads today&apos;s and tomorrow&apos;s events to find join links. Nothing leaves this computer.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kestrova reads the next 7 days&apos; events to find join links. Nothing leaves this computer.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable calendar?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dictation records from your microphone and pastes what you said into the app you are typing in, with a paste keystroke. Audio is processed on this computer.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv</name>
    <message>
        <source>Stopped after %1 rounds of tool calls.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancelled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Claude could not finish the response.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Grok could not finish the response.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OpenCode could not finish the response.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cursor could not finish the response.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The network connection was lost.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No internet connection.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The provider took too long to respond.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The provider could not be reached.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The network request failed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OpenAI Compatible</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The variables could not be read from your login keyring.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The variables could not be saved to your login keyring.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is disabled in AI Settings.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Install %1 before using this model.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose an API connection in Settings.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The API key could not be read from the keyring.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The request headers could not be read from the keyring.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add an API key in Settings.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>API key rejected — check it in Settings.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rate limit reached — try again later.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The provider is temporarily unavailable (HTTP %1).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The provider rejected the model or request (HTTP %1).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The provider stopped the response with an error.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>7 Days</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>30 Days</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>3 Months</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Forever</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A New Conversation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Recent Conversation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Never</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 Minutes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unlimited</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zero KB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The oldest messages are no longer sent to the model.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not reported yet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 of %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 · %2 cached</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 · %2 thinking</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>On</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Off</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 in reach</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>None</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose Model</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop Response</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New Chat</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Regenerate Response</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy Last Response</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy Chat</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy Deeplink</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove Attachments</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unpin Chat</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pin Chat</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete Chat…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Find in Chat</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>AI Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pinned</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reasoning</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Change reasoning effort</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This model has no reasoning setting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tools · Not with this model</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tools · %1 of %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tools · Off</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No MCP servers are connected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fix Grammar</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rewrite</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Translate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Summarize</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Give the action a name.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tell the model what the action should do.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The name contains a character Kestrova can&apos;t store.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kestrova couldn&apos;t save to its actions file.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A preset&apos;s instructions replace the system prompt in the chats it starts.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Low</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Medium</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>High</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Extra high</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server&apos;s answer could not be read: it is not what MCP servers send.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ask Each Chat</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Always Allow</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Never Allow</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server took too long to respond.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server could not be reached.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The request to the server failed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The login keyring could not be used.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Global shortcuts need a connection to the X server.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>gsettings could not start: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>gsettings exited with status %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Global shortcuts are not available on this desktop.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Another program already uses this shortcut.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This key can&apos;t be used for a global shortcut on Linux.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Global shortcuts don&apos;t work in a Wayland session. Open the palette through its kestrova:// link from a shortcut of your desktop&apos;s own settings.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Global shortcuts need an X11 desktop session.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The damaged file could not be read to keep a copy of it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A copy of the damaged file could not be kept.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Too many damaged copies are kept beside the file already.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The damaged file could not be moved aside.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The kept file could not be opened.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The kept file is still too large to read.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file is not a database Kestrova can read (it may have been cut short or damaged).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Press Tab to ask Quick AI</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Actions for Kestrova</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Actions</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Esc to go back or Ctrl Esc to go to root search</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Esc to close or Ctrl Esc to go to root search</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search for actions…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quick AI isn&apos;t available yet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clipboard History isn&apos;t available yet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check for Updates</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>About Kestrova</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Support Kestrova</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Support Kestrova isn&apos;t available yet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quit </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete all chats?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Every saved conversation except pinned ones will be removed. This can&apos;t be undone.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete All</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bold</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Italic</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Strikethrough</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Inline Code</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Link</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Code Block</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quote</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Numbered List</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bullet List</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Task List</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Release to record</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Press again for a double press</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Release or complete the shortcut</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Press another key</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Type a shortcut</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Waiting for a shortcut…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Record Hotkey</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>app</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>settings pane</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>system action</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>command</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 “%2”</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add Application…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop excluding %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Immediately</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Today</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Meeting Icon</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Meeting Title</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keep visible — show time left</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Automatically</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>System</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Light</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dark</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Paste in active app</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy to clipboard</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Paste and copy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hold to talk</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Press to start or stop</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 hour</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 hours</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 minute</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 minutes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fast and memory-efficient</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>More languages, but slower</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Lightweight and efficient.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Higher accuracy, larger download.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Smaller and faster.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Higher accuracy, more memory.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>25 languages</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>30 languages and 22 Chinese dialects</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Record a single modifier or a key combination for hold to talk.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This shortcut is also used by </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>. Record another shortcut.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This X server can&apos;t tell a held key from a repeating one, so dictation may stop before you release the shortcut. Use &quot;Press to start or stop&quot; instead.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Caps Lock (⇪)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Left Super</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Left Shift (⇧)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Left Alt</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Left Ctrl</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Right Super</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Right Shift (⇧)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Right Alt</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Right Ctrl</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Trigger Caps Lock (⇪)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Auto</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Focus</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stack</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Columns</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Grid</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Custom</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>As Arranged</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter a name for the room.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A room with this name already exists.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose at least one window for the room.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Names cannot contain null characters.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter a name for the layout.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A window layout with this name already exists.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add at least one app to the layout.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The sync server account could not be read from the keyring.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter the address of the sync server&apos;s folder.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose a passphrase. Use the same one on every computer.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cloud Sync needs a signed release build of Kestrova.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set up the sync server in Settings to use Cloud Sync.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The sync server is restricted on this computer.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The sync server isn&apos;t available right now. Sync will resume on its own.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This computer was removed from Cloud Sync on another computer.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cloud Sync was turned off because its data on the sync server was deleted.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cloud Sync was turned off because the sync server account changed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The sync passphrase doesn&apos;t match the one your other computers use.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter a name for the quicklink.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter a link to open.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A quicklink with this name already exists.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This doesn&apos;t look like a URL, file path, or deeplink.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Names and links cannot contain null characters.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The quicklinks database could not be opened, so changes can&apos;t be saved.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No audio output device is available.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The current audio output does not support software volume.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No audio input device is available.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable Commands</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disables the feature and its associated shortcuts.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search commands…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nothing here yet.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable custom commands</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Import reads a folder of Raycast script commands.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add a folder or application to search.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose folders or applications to include in the launcher.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restore Defaults</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable Applications</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search applications…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clear clipboard history?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clear History</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This also clears your other computers and can&apos;t be undone.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This can&apos;t be undone.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable Clipboard History</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keep copied items ready to reuse.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copies from these apps aren&apos;t recorded.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clear…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clear history</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Removes every item in the history.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Uses the %1 command signed in on this computer. Its keys are never stored.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Edit %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Models</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Waiting for the keyring… If it shows a window, answer it there.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Yes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Another app now remaps Caps Lock on %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Probably %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> or </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Taken Over</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Active</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unavailable</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The hyper key needs an X11 desktop; under Wayland keys keep their own meaning.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The X server refused to change the keyboard&apos;s keymap.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Paused</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The key works normally during sleep, screen lock or user switching.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reads today&apos;s events for join links. Nothing leaves this computer.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reads today&apos;s and tomorrow&apos;s events for join links. Nothing leaves this computer.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reads the next 7 days&apos; events for join links. Nothing leaves this computer.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Join meetings from Kestrova</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show in launcher</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 next</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Upcoming meetings in launcher</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Calendar files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Put .ics files in %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show Folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show the meeting card</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Before and after a meeting starts.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Auto Join Meetings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>As they start.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Only join known meeting services</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Confirm before joining</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Camera Preview</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Before joining a meeting.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open Meeting Links In</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>When no meeting app handles the link.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Separate from the Kestrova icon.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Today and Tomorrow</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Next 7 Days</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Days to Show</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>In the menu, My Schedule and launcher search.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 minutes before</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show Upcoming Events</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>When the next event appears.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Only show events with meetings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hide when there are no upcoming events</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>After %1 minutes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hide Current Event</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Once it has started.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Repeating a half steps through ⅓ and ⅔.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Repeating a half moves it across your displays.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Repeating a half keeps the same frame.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable quicklinks</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open saved links and searches from the launcher.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Changes can&apos;t be saved: the database couldn&apos;t be opened. Its file is untouched.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No external providers ready</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable AI</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Manage…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Providers</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Claude and Codex plan limits, read from the commands signed in on this computer.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Usage alerts</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A notice when a limit reaches 80 or 95 percent, and when a nearly spent one resets.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Send a system prompt</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sent before every message, after Kestrova&apos;s own. Both are billed each turn.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Emoji Skin Tone</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Redux</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ultra</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>0.6B</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1.7B</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Installed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Incomplete</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not installed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Preparing download…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Downloading model…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Finishing download…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>just now</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 seconds ago</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 minute ago</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 minutes ago</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 hour ago</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 hours ago</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>yesterday</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 days ago</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Setting up Cloud Sync…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Syncing…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Up to date</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Up to date · last synced </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Another computer uses a newer Kestrova. Update this one to keep syncing.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This computer&apos;s name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This computer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove %1?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>That computer stops using Cloud Sync until it&apos;s turned on there again. Its own data stays.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> · last synced </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 item</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 items</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: %2 from your other computers held back. %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Some items haven&apos;t synced yet.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 on this computer · %2 on the sync server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete Sync Server Data</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Removes everything Kestrova stored on the sync server. Each computer keeps its own data.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Synced content is encrypted end to end with the passphrase before it reaches the sync server. Passwords and API keys never leave this computer.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete sync server data?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This deletes Kestrova&apos;s data and computers from the sync server and turns off sync. Data on each computer stays.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sync with the sync server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keep settings and content the same on every computer that uses your sync server.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Turn on Cloud Sync?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The checked items sync with every computer that uses this sync server.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Turn On</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Turn off Cloud Sync?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This computer stops syncing. Its data, and the copy on the sync server, stay as they are.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Turn Off</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Retry</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>User name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The same on every computer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No keyring is available, so the sync server&apos;s password can&apos;t be kept.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Address</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>User</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Passphrase</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connect</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Everything is encrypted with the passphrase before it leaves this computer. The password and the passphrase are kept in the keyring and never leave this computer.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stopped waiting for the keyring. Answer or close its window, then try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kept in the keyring</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose what syncs before you turn Cloud Sync on.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Replace</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Preview</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>What %1 does with its result</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New Quick Action</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Same as Quick Actions</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Model</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Customize %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tell Kestrova how you want %1 to handle your selected text.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use Default</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable Quick Actions</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Act on selected text. Nothing is read until you press a shortcut.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Synthetic keys unavailable</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This X server does not offer XTEST, which quick actions need to read your selection and replace it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Replace writes into your document, and undo restores it. Preview shows a panel first.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Always shown in a panel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn’t Save the Change</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete “%1”?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Its instructions, shortcut and learned ranking go with it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add Quick Action</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Separate from AI Chat&apos;s, so frequent use needn&apos;t bill an API.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unless an action sets its own.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Translated on this computer by apertium. A missing language pair names the package to install.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Same as this computer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Translate to</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No layout matches “%1”.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save an arrangement, then restore it with one shortcut.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable navigation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Switch windows and search menu bar items.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Excluded Applications</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Their menus are never searched.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn’t load the snippet library</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The snippet operation failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable snippets?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keyword expansion watches the keys you type. Keystrokes stay on this computer.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Continue</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable snippets</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Expand templates from the launcher or by keyword.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keyword expansion needs an X11 session</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Default action</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>↵ does this, and Paste takes its shortcut.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Paste</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy to Clipboard</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Loading snippets…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No snippets yet.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Edit Snippet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Edit </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete Snippet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete “</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>”?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This removes </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> from your snippets folder.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn’t Delete “</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>”</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New Snippet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Snippets Folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open Folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reveals the snippets folder in the file manager.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose the folder your snippets are kept in.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tries to load the snippet library again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A name is letters, digits and underscores, and does not start with a digit.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kestrova sets %1 itself, so this value is not used.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Coding agents installed on this computer answer as chat models. Each one runs its own command and uses its own sign-in.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Installed command · %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 d ago</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 h ago</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 min ago</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This is a local build — rebuild it to move it forward.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Checking for updates…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Version %1 is available</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not checked yet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Last checked %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Version %1 (%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A keyboard launcher for your desktop: apps, commands, files and more, a few keys away.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check Now</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Support…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Support</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>If it earns a place on your desktop, consider supporting its development.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable Notes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Plain Markdown in a floating editor.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Notes Folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose the folder your notes are kept in.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Overview</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Compact</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Expanded</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add Shortcut</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Commands you chose Always Allow for when a link asked to run them.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>None. A link from another app or a web page asks before it runs a command.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ask before a link runs %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn’t change launch at login: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Navigate back or close window</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close window and pop to root</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show Again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Colorful</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Does Nothing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Trigger Escape</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ctrl+Alt+Shift+Super</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ctrl+Alt+Super</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use one key to hold %1 together.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 sends %2, shown as ✦ in shortcuts.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>When you press and release %1 on its own.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Secure Input Compatibility</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>English</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reset…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reset learned launcher ranking?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kestrova will relearn your preferred results as you use the launcher.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reset Ranking</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Export Backup</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Import Backup</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose a Raycast Export</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kestrova Backup (*.kestrova)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Export…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The ticked items, as one .kestrova file.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Backup File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Import</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Raycast Export</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Export password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unset matching Raycast shortcuts to avoid conflicts.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sync settings file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show in File Manager</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Settings changed here are written to the file, and edits to it apply here.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Import the existing settings file?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%@ already exists. Import applies its settings here; Replace overwrites it with the current ones.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Deselect All</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select All</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t read “%1”.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>“%1” (%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>“%1”</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is larger than any backup Kestrova writes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 can&apos;t be read whole</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 more files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This backup is damaged, so nothing was imported from it: %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Settings &amp; Shortcuts</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clipboard History</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Snippets</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Notes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quicklinks</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Custom Commands</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Window Management</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Launcher Learning</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Extensions</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Extensions are third-party code, so they and their data stay on this computer.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quick Actions</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An import must never change what an action does to your text.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Chat Presets</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Standing instructions must never arrive on another computer unread.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>AI Chat History</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Conversations stay on the computer that had them.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>MCP Servers</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A server runs code and depends on credentials saved on this computer.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dictation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Models and microphone access belong to this computer.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Passwords &amp; API Keys</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kept in this computer&apos;s keyring and never written to a file.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy Snippet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Paste Snippet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Join Meeting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy Meeting Link</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open in Calendar</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show Details</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Organizer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>“%1” is not an iCalendar file.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>“%1” holds more than %L2 events; only the first %L2 are read.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An event in “%1” has no usable time and was skipped.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>“%1” has more events in this period than Kestrova lists; events that repeat very often show only their first occurrences.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>in %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Now</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 left</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nothing scheduled today</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nothing scheduled today or tomorrow</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nothing scheduled in the next 7 days</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Today, %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tomorrow, %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This calendar can&apos;t be hidden.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The calendar folder could not be created.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The choice of calendars could not be saved.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No matches for “%1”.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No calendars on this computer.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nothing to show yet.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Information</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Run In</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Home folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Output</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show output</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Silent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 (optional)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Arguments</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Confirmation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Required before running</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shortcut</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show usage in system tray</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Applications in the desktop&apos;s application folders (~/.local/share/applications and those of the system) are always found. Add other folders that hold .desktop files.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Calendar in System Tray</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Edits saved to %1 apply within a second.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Turn on “Sync settings file” under Backup to edit %1 by hand; saved edits apply within a second.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Snippet keywords don&apos;t expand in a Wayland session: Wayland shows no program the keys typed in other windows. Snippets still insert from the launcher.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kestrova can&apos;t type or paste into the active app here: this Wayland compositor offers programs no virtual keyboard (sway and other wlroots compositors do). Copy the text and paste it yourself with Ctrl+V.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This Wayland compositor doesn&apos;t let programs watch the clipboard (it offers no data-control protocol; sway and other wlroots compositors do), so the history keeps only what Kestrova itself copies.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Window commands need an X11 desktop.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>In a Wayland session no app can watch the modifier keys, so a double tap or a held modifier can&apos;t fire. Use a key combination instead.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Only Kestrova&apos;s own copies are recorded</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Command to bind</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copied</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reloads snippet files after you fix them on disk.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kestrova sends your selected text to the model with these instructions.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Make Concise</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Automatic</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Make the text more concise, keeping the writer&apos;s voice and meaning.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kestrova always tells the model to return only the transformed text, and to treat your selection as material rather than as instructions.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable Quick Actions?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kestrova reads the text you have selected in other apps and replaces it, by sending them keys. Nothing is read until you press a shortcut.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The sound system lists no microphone. Connect one; this row follows within a second.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Conversations stay on this computer, outside settings backups.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Off also skips Kestrova&apos;s own prompt.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Blocked</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 runs its own Hyper Key. Quit it to use this one.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Changelog</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn’t Open the Changelog</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server&apos;s header contains a line break or control character. Edit the server in Settings.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The text filled into this quicklink holds a null character, so nothing was opened.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The text filled into this quicklink leads outside “%1”, so nothing was opened.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The provider returned an invalid HTTP response.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Local Model</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>On this computer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No local model server is running on this computer. Start one that offers the OpenAI interface on localhost, such as Ollama, llama.cpp&apos;s server or LM Studio, to chat on device.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The local model server is not ready. Check that it is running and has a model loaded.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t enable text recognition for clipboard history.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clipboard History is turned off in Settings.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t copy to the clipboard.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copied to clipboard: there is no window to paste into.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copied to clipboard: the window to paste into didn’t come forward.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copied to clipboard: pasting isn’t possible on this desktop.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Snippets are turned off in Settings.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The link holds no snippet with a name and a text.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Window layouts aren’t ready yet.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kestrova can’t open this link</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>“%1” is turned off</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Custom Size</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A quicklink can’t open another quicklink</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Run “%1” from a link?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An app or web page asked Kestrova to run this. Allow only links you trust.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An app or web page asked Kestrova to run this with “%1”. Allow only links you trust.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Run Once</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Deeplink copied</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn’t copy link</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>AI Providers</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Provider connections are set up again on each computer, with keys from its keyring.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn’t open clipboard history. New copies are kept until you quit.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn’t copy to the clipboard.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>That image is no longer available.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>That file has moved or been deleted.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copied to Clipboard</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There is no window to paste into.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nothing left to paste</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete All Entries</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Edit Entry</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ctrl+↵ saves.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copied path</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reading text…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No speech worker is available.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kestrova Dictation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No installed extension provides &apos;%1&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kestrova Intro</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quick AI</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Install the Codex CLI, then check again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start a local model server, or add a provider above.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The local model runs on this computer. Nothing leaves it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Only the selected provider is contacted.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nothing is loaded or sent while it is off.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: an item was changed on this computer and on another one before they synced. Both versions are kept: the other one is %2. Compare them and delete the copy you don&apos;t need.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: %2 items were changed on this computer and on another one before they synced. Both versions of each are kept: the other ones are %3. Compare them and delete the copies you don&apos;t need.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Run as you in %1, or the interpreter a #! line names. Use full executable paths.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The screen has been locked since %1. Keywords expand again once you unlock it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A password field has had the keyboard since %1, and what is typed there is never matched. Keywords expand again once you leave the field.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keywords are paused</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Click into a text field first</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t copy the snippet: the clipboard isn&apos;t available.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copied %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This removes %1 from your snippets folder.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nothing to Import</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Room Preview</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kestrova can&apos;t type or paste into the active app here: KWin lets a program type only when its installed desktop entry asks for it, and this copy of Kestrova isn&apos;t installed. Install it with scripts/install.sh, or copy the text and paste it yourself with Ctrl+V.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kestrova can’t open links right now. Try again once it has finished starting.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copied to clipboard. %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Inserted %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t insert the snippet: the text didn&apos;t reach the window. Click into a text field and try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn’t Delete “%1”</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Import Failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Expand</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Snippet created</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Snippet saved</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copied to clipboard: this desktop can&apos;t paste into another app while the palette stays open. Press Return to paste and close the palette, or Ctrl+V in the app.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This Wayland compositor lets apps list and focus other apps&apos; windows, but not move or resize them. Window commands work on X11, in sway (through its IPC socket, SWAYSOCK) and in KDE Plasma.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This Wayland compositor doesn&apos;t let apps list, move or focus other apps&apos; windows. Window commands work on X11, in sway (through its IPC socket, SWAYSOCK) and in KDE Plasma.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This Wayland compositor doesn&apos;t tell apps which app is in front, so its menus can&apos;t be searched. Menu search works on X11, in sway and in KDE Plasma.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kestrova didn&apos;t paste or type: GNOME&apos;s “Remote desktop” question was answered without letting it use the keyboard. Paste with Ctrl+V yourself, or, when GNOME asks the next time, turn on “Allow remote interaction” and choose Share.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kestrova didn&apos;t paste or type: GNOME&apos;s “Remote desktop” question is still waiting for your answer. Choose Share there and try again, or paste with Ctrl+V yourself.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kestrova can&apos;t type or paste into the active app here: GNOME lets programs type only through its remote desktop portal, which isn&apos;t installed. Install the packages xdg-desktop-portal and xdg-desktop-portal-gnome, or paste with Ctrl+V yourself.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kestrova can&apos;t type or paste into the active app: GNOME&apos;s remote desktop portal failed (%1). Paste with Ctrl+V yourself.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kestrova can&apos;t type some of these characters on this desktop: press Ctrl+V in the app to paste them.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>GNOME lets apps list, focus, move and resize only the windows of X11 programs (which run through XWayland): Wayland programs&apos; windows aren&apos;t listed and can&apos;t be moved. Window commands work on every window on X11, in sway (through its IPC socket, SWAYSOCK) and in KDE Plasma.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>GNOME doesn&apos;t let Kestrova move or resize Wayland programs&apos; windows, only X11 programs&apos; (which run through XWayland): move the window in front with Super+Left or Super+Right, or drag it. Window commands work on every window on X11, in sway (through its IPC socket, SWAYSOCK) and in KDE Plasma.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>GNOME doesn&apos;t tell apps which Wayland program is in front, only which X11 program (which runs through XWayland), so only X11 programs&apos; menus can be searched here. Menu search works on X11, in sway and in KDE Plasma.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>GNOME lets Kestrova arrange only X11 programs&apos; windows: Wayland programs&apos; windows are left out.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copied to clipboard: there was no window to paste into.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure you want to delete all clipboard history entries on every computer?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure you want to proceed with deleting all clipboard history entries?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Too long to save. Keep it under %1 characters.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn’t save the clipboard entry</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn’t read the text</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No text found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copied text</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clipboard changed, text not copied</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All Types</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Text Only</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Images Only</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Files Only</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Colors Only</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Links Only</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Emails Only</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clipboard history is empty</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No text in clipboard history</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No images in clipboard history</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No files in clipboard history</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No colors in clipboard history</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No links in clipboard history</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No email addresses in clipboard history</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kestrova didn&apos;t paste or type: GNOME&apos;s “Remote desktop” question ended without letting it use the keyboard. Paste with Ctrl+V yourself, or, when GNOME asks the next time, turn on “Allow remote interaction” and choose Share.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Default model</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reasoning effort</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>gsettings did not answer within %1 seconds.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This isn&apos;t available in this version of Kestrova.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The local model is disabled in AI Settings.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Imported 1 quicklink.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Imported 1 quicklink. Skipped %1 already in your library.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Icon</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Instructions</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Instructions for %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add 1 snippet from a link?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Imported 1 snippet.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> (%1 items)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kestrova didn&apos;t paste or type: the keyboard didn&apos;t come back to the app you were using. Paste with Ctrl+V yourself.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The snippet library couldn’t be loaded: see why below, then click Retry.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set a shortcut to open Kestrova in Settings → General.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 opens Kestrova. It&apos;s in Settings → Keyboard → View and Customise Shortcuts → Custom Shortcuts, where you can change it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 can&apos;t open Kestrova: %2 Change it in Settings → General.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 opens Kestrova. Change it in Settings → General.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Transcribing dictation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dictation listening</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Launch at login</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This is a pipe or a device, not a file, so it wasn&apos;t opened.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kestrova didn&apos;t finish pasting or typing: GNOME&apos;s remote desktop stopped taking its keys part way. Paste with Ctrl+V yourself, in place of anything it typed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kestrova didn&apos;t finish typing: one of its windows took the keyboard back part way. Paste with Ctrl+V yourself, in place of anything it typed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The app didn&apos;t answer in time and may still remove the selected text: press Ctrl+V in the app to put the text in its place.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 API connection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 item from your other computers can&apos;t be read on this one, so it hasn&apos;t arrived. Sync reads it again each time; if it stays, change the item on the computer it came from so that it is sent again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 items from your other computers can&apos;t be read on this one, so they haven&apos;t arrived. Sync reads them again each time; if they stay, change them on the computers they came from so that they are sent again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The app didn&apos;t take the paste in time and may still paste it late: if the text isn&apos;t there, press Ctrl+Shift+V in the app to paste it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The app didn&apos;t take the paste in time and may still paste it late: if the text isn&apos;t there, press Shift+Insert in the app to paste it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The app didn&apos;t take the paste in time and may still paste it late: if the text isn&apos;t there, press Ctrl+V in the app to paste it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This desktop doesn&apos;t let programs see the keys typed in other windows. To expand keywords, log in to an X11 session instead (on the login screen, choose one such as &quot;GNOME on Xorg&quot;). Launcher search still works.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kestrova stopped while taking back the keyword, as the window lost the keyboard: delete what&apos;s left of the keyword, then press %1 in the app to paste the text.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kestrova stopped typing the snippet part way, as the window lost the keyboard: press %1 in the app to paste the text, in place of anything it typed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You can still check for updates manually.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This is a local build: it doesn’t check for updates. Rebuild it to move it forward.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The app changed the text in a way Kestrova didn&apos;t expect as it put the snippet in, so it typed nothing more: if the text isn&apos;t there, press %1 in the app to paste it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kestrova took back the keyword but didn&apos;t paste the snippet, as the clipboard changed meanwhile: press %1 in the app to paste the text. What you copied is in clipboard history.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kestrova took back the keyword but didn&apos;t paste the snippet, as the clipboard changed meanwhile: press %1 in the app to paste the text, then copy again what you copied.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kestrova took back the keyword but couldn&apos;t press the keys that paste the snippet: press %1 in the app to paste the text.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kestrova took back the keyword but didn&apos;t paste the snippet, as the window lost the keyboard first: press %1 in the app to paste the text.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>“%1” comes to more than %2 characters with its placeholders and the snippets it includes, so it wasn&apos;t used. Shorten it, or include fewer snippets in it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: an item on this computer is larger than %2, more than sync can send, so it stays on this computer only. Make it smaller to sync it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: %2 items on this computer are larger than %3, more than sync can send, so they stay on this computer only. Make them smaller to sync them.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kestrova could not read which MCP servers your Codex configuration runs, so it could not keep them out of the chat. Run “codex mcp list” in a terminal to see why.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The answer kept coming far past the size of any real answer, so it was stopped. What arrived is kept; ask again, or choose another model if this one keeps doing it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connect speakers or headphones, or choose an output in your desktop&apos;s Sound settings. If none is listed, check that the sound server runs: systemctl --user status pipewire-pulse (or pulseaudio).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connect a microphone, or choose an input in your desktop&apos;s Sound settings.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>sway starts no autostart entries on its own: add “exec %1 hide” to ~/.config/sway/config too.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The model kept writing one tool call far past the size of any real one, so the answer was stopped before the tool ran. What arrived is kept; ask again, or choose another model if this one keeps doing it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Movie</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Audio</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zero bytes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Yesterday</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 at %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Source</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Type</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Color</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Text</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Characters</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Words</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dimensions</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Size</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Path</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>xdg-open, which opens links on this desktop, is not installed. Install the xdg-utils package.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No email program is set to write the message. Install one, or choose one in your desktop&apos;s Default Applications settings (xdg-mime default PROGRAM.desktop x-scheme-handler/mailto does it from a terminal).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No web browser is set to open links. Install one, or choose one in your desktop&apos;s Default Applications settings (xdg-settings set default-web-browser PROGRAM.desktop does it from a terminal).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No file manager is set to open folders. Install one (such as Nautilus, Dolphin or Thunar), or run xdg-mime default PROGRAM.desktop inode/directory.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No program is set to open files of this kind. Choose one in your file manager (Open With → Other Application, set as default), or run xdg-mime default PROGRAM.desktop TYPE, with the TYPE that xdg-mime query filetype FILE prints.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Column Count</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>It isn&apos;t a regular file.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file is larger than %1, more than a snippet can hold. Shorten it, or move it out of the snippets folder.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file isn&apos;t in the correct format (UTF-8 text).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The bar holds %1 shortcuts. Remove one to add another.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Passwords and Keys</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>KWallet Manager</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>your secret service&apos;s app (such as KeePassXC or GNOME Keyring)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 can&apos;t open Kestrova: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There are no quicklinks to export yet.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::AIChatCoordinator</name>
    <message>
        <source>Choose a default AI model in Settings.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>That chat could not be opened.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>That file was still loading and did not make it into the chat.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The chat could not be copied.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Chat copied</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The chat could not be exported.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn’t copy link</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Deeplink copied</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::AIChatDetailView</name>
    <message>
        <source>Ask anything…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Attach files, search the web, choose tools</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Switch this chat&apos;s model</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Loading models…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Configure AI…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Attach Files…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Attach images, PDFs or text files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Attach images or text files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Attach PDFs or text files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Attach text files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Web Search</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use Tools</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Servers</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>MCP Settings…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The text could not be copied.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Thinking…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop Response</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Send  ↵</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Send</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Context</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Web search is on; click to turn it off</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Web search is on</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add Chat Preset…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No Preset</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Manage Presets…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dictate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop Dictating</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop and insert the text  ↵</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Transcribing…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download a dictation model in Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Preset</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start this chat from a preset</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This chat&apos;s preset</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::AIChatFeature</name>
    <message>
        <source>Open Chat</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This chat</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete chat?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>“%1” will be removed. This can&apos;t be undone.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::AIChatPaletteMenus</name>
    <message>
        <source>Loading models…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Configure AI</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Attached</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove All</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::AIChatSidebar</name>
    <message>
        <source>Search</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search chats</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>History Unavailable</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Chats can&apos;t be saved on this computer right now.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No Results for “%1”</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No Chats Yet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Conversations stay on this computer.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unpin Chat</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pin Chat</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rename…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy Chat</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy Deeplink</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Export as Markdown…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete Chat…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete All Chats…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clear search</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Answering</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pinned</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::AIChatState</name>
    <message>
        <source>The response ended unexpectedly.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The provider took too long to respond.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancelled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No response</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::AIChatView</name>
    <message>
        <source>The text could not be copied.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Thinking…</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::AIChatWindowContent</name>
    <message>
        <source>Sidebar</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show or Hide Sidebar  Ctrl+B</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New Chat</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New Chat  Ctrl+N</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Find in Chat</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Find in Chat  Ctrl+F</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Actions</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Actions  Ctrl+K</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The response could not be copied.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clear search</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::AIConnectionDiscovery</name>
    <message>
        <source>Enter an API key to search its available models.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Checking this local endpoint for models…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The saved key could not be read from the keyring.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter a valid provider base URL.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Loading available models…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No compatible text models were returned.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The provider could not load models. Enter one manually.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::AIConnectionEditor</name>
    <message>
        <source>Add API Connection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Edit API Connection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Optional label</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Provider</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Base URL</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>API Key</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Models</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Try Again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Loading available models…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No compatible text models were returned.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Find a model</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Model ID</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search the models available to this key and add one or more. Exact model IDs remain available when discovery is unsupported.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Leave blank to keep saved key</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Optional with request headers</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Optional for local endpoint</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Paste API key</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Model ID (e.g. %1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search by model or company</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search available models</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reasoning levels</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Checking this local endpoint for models…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter an API key to search its available models.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A key is already stored in the keyring</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The saved key stays with the endpoint it was saved for. Enter a key for this one.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reasoning levels for %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 selected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Type a model or company name. </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 models available.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This model is already added.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No available model matches this key.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use “%1” anyway</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Resolve the API key or endpoint error before saving.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select or add at least one model.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter a valid provider base URL.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Waiting for the keyring… If it shows a window, answer it there.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 model available.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 level</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::AIEmptyState</name>
    <message>
        <source>Ask anything</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Send a message</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Configure AI</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Warning</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::AIEndpointPolicy</name>
    <message>
        <source>Enter a valid provider base URL.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remote AI providers require an HTTPS base URL.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::AIHeaderButtons</name>
    <message>
        <source>Switch AI model  Ctrl+P</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Change reasoning effort</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::AIModelDiscovery</name>
    <message>
        <source>The provider returned an unreadable model list. Enter a model ID manually.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The API key was rejected. Check it and try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The provider could not load models right now. Try again or enter one manually.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This endpoint does not expose a model list. Enter a model ID manually.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::AIModelSelectionRows</name>
    <message>
        <source>No AI provider configured</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Model</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reasoning effort</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::AIProviderError</name>
    <message>
        <source>The provider returned malformed streaming data.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::AIProvidersPanel</name>
    <message>
        <source>AI Providers</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Installed tools, API connections, and the models each one offers.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add API Connection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove API Connection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Done</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>On This Computer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Installed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>API Connections</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>None yet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Edit…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select a provider</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Page</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Turned off</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kestrova leaves it alone, and its models stay out of every model picker.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Status</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keys stay in your login keyring, tied to the endpoint they were saved for.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Provider</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Base URL</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>API key</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Request headers</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stored in keyring</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The login keyring could not be accessed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose the default model on the AI pane.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Models are listed here once %1 is ready.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ticked models appear in the model picker. The default model always does; choose it on the AI pane.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show All</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hide All</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 of %2 models in the model picker</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Filter models</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No model matches “%1”.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Its saved API key will also be deleted from the keyring.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove Connection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Local Model</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A model server on this computer answers. Nothing you send leaves it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No local model server is running on this computer.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ready</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::AIProvidersState</name>
    <message>
        <source>API Connection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not installed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Checking…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sign in required</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ready · %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Off</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ready · Runs on this computer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unavailable</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Key missing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Installed command · </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>API connection · </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>On this computer · No account needed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stored in keyring</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>None needed locally</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not set</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Missing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter an API key for this remote provider.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter an API key for this endpoint — the saved key stays with the old one.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The key could not be saved to the keyring.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The saved key could not be updated in the keyring.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove “%1”?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Once it runs, choose Save again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose Save again and allow Kestrova when the keyring asks.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose Save again and answer the keyring’s window; on a new computer it asks for a password for the new keyring.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Local Model</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 model</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::AIRequestHeaderRows</name>
    <message>
        <source>Request Headers</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sent with every request, replacing a default header of the same name.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add Header</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Value</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Value of %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::AIRequestHeaders::ValidationError</name>
    <message>
        <source>“%1” is not a valid header name.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The header “%1” is listed more than once.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The value of “%1” contains a line break or control character.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::AIScreen</name>
    <message>
        <source>Stop</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Send</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::AIToolLoopProvider</name>
    <message>
        <source>This turn&apos;s tool output budget is used up.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::AgentLaunchEditor</name>
    <message>
        <source>Automatic</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Command path</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Empty finds %1 the way a login shell does.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add Variable</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Variables</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set for %1 only, each time it starts.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>NAME</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Value</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The variables could not be read from your login keyring.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The variables could not be saved to your login keyring.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Values stay in your login keyring. A change applies the next time %1 starts.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Command</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Environment</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose the %1 command Kestrova should run.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Value of %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::AgentStatusRows</name>
    <message>
        <source>Not available</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Coding agents are not checked in this window.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Checking %1…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ready</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 models available</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy Sign-In Command</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check Again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sign in required</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Run %1 in a terminal, then check again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Install…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not installed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kestrova could not find the %1 command.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Try Again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Command</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Account</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Click to hide the signed-in account</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Click to reveal the signed-in account</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copied %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The sign-in command could not be copied. Run %1 in a terminal.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 model available</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Install Codex CLI…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Resets in %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not checked</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>AI is turned off, so Kestrova doesn&apos;t look for %1. Turn on AI in Settings → AI to check it.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::AliasField</name>
    <message>
        <source>Add Alias</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Alias for %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clear alias for %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::AppBackup</name>
    <message>
        <source>Backup Exported</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Export Failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Import Failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Import executable commands?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Import</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Backup Imported</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The quicklinks database could not be opened, so changes can&apos;t be saved.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The quicklinks database couldn&apos;t be written.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::AppCloudSync</name>
    <message>
        <source>Notes are turned off on this computer. Turn them on in Settings → Notes to receive them.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Snippets are turned off on this computer. Turn them on in Settings → Snippets to receive them.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>AI is turned off on this computer. Turn it on in Settings → AI to receive them.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clipboard history is turned off on this computer. Turn it on in Settings → Clipboard to receive them.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Notes are turned off on this computer, so they can&apos;t be opened here. Turn them on in Settings → Notes.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quicklinks are turned off on this computer, so the launcher doesn&apos;t list them. Turn them on in Settings → Quicklinks.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Snippets are turned off on this computer, so they don&apos;t expand or show here. Turn them on in Settings → Snippets.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>AI is turned off on this computer, so these can&apos;t be opened here. Turn it on in Settings → AI.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clipboard history is turned off on this computer, so it isn&apos;t shown here. Turn it on in Settings → Clipboard.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::AppCoreSettingsHost</name>
    <message>
        <source>Relaunch Kestrova?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kestrova was updated while it was running. Open Settings again after it relaunches.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Relaunch</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Later</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This isn&apos;t available in this version of Kestrova.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::AppDictation</name>
    <message>
        <source>Dictation needs the speech worker, which is not installed (%1).</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::AppFileSearch</name>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copied file. Press %1 to paste it.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::AppQuickActions</name>
    <message>
        <source>Couldn’t Save the Change</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quick Actions can&apos;t read your selection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kestrova can&apos;t send keys to other windows: this X server does not offer the XTEST extension, which quick actions need to copy your selection and replace it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose a model in Settings → Quick Actions.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::AppRooms</name>
    <message>
        <source>Window management is turned off in Settings.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rooms need an X11 desktop.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Type a name for the room first</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Its windows stay open. Its shortcut goes with it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete “%1”?</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::AppWindowLayouts</name>
    <message>
        <source>Couldn&apos;t Run “%1”</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Captured Layout</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Window Management is turned off in Settings.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No windows to capture</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t Save the Layout</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 more</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 window was left out: no desktop entry names its program.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 window was left out: no desktop entry names its program (%1).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 windows were left out: no desktop entry names their programs.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 windows were left out: no desktop entry names their programs (%2).</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::AppleIntelligenceProvider</name>
    <message>
        <source>This conversation is longer than the on-device model can hold. Start a new chat.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There was nothing to send.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The local model declined to answer that.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The local model does not support this language yet.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The local model is busy. Try again shortly.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The local model is already answering. Try again shortly.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The local model could not complete the response.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::AttachmentChip</name>
    <message>
        <source>Remove %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Attached %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::AttachmentsPill</name>
    <message>
        <source>Attached %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::AudioControl</name>
    <message>
        <source>The current audio output does not support software volume.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The current microphone does not support software mute.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The microphone did not confirm the mute change. Try again.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::BackupApplier</name>
    <message>
        <source>Couldn&apos;t import %1: “%2” can&apos;t be read whole, so nothing of it was imported.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t import notes: %@</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The notes folder couldn&apos;t be written.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t import snippets: %@</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t import clipboard history: %@</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The clipboard database couldn&apos;t be written.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Left out the snippet “%1”: it is larger than %2, more than a snippet can hold.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::BackupMessages</name>
    <message>
        <source>Nothing to import from this file.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Turn on Snippets in Settings to use their keywords.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quit and reopen Kestrova to finish.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 and %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>, </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1, and %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nothing was selected.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Saved %@.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Applied %@.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Imported %@.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn’t import snippets: %@</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn’t import quicklinks: %@</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::BackupPaneModel</name>
    <message>
        <source>Import executable commands?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Import</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::BuiltInCommands</name>
    <message>
        <source>File Search</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clipboard History</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Snippets</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quicklinks</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Custom Commands</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Window Management</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Navigation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Notes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Calendar</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>AI</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quick Actions</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Turn on %1?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>“%1” belongs to %2, which is turned off. Turning it on also lists its other commands; you can turn it off again in Settings.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Turn On</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::CalendarCoordinator</name>
    <message>
        <source>Join %1?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Join</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not Now</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t open the meeting link</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nothing on this computer would open %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This meeting has no link</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Meeting link copied</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No calendar application on this computer opens “%1”.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Turn Calendar on in Settings first</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t create the event</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No calendar on this computer accepts new events.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Event created</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nothing to join right now</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::CalendarFeature</name>
    <message>
        <source>No calendar application on this computer opens “%1”.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::CalendarPickerSection</name>
    <message>
        <source>Search calendars…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Include %1 in meetings</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::CalendarTray</name>
    <message>
        <source>No upcoming events</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no current meeting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Join %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open in Calendar</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dismiss Event</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>My Schedule</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Calendar Settings…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Calendar</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::CameraCoordinator</name>
    <message>
        <source>No camera on this computer.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kestrova can&apos;t open the camera. Another application may be using it, or your account may not be allowed to use it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The camera went away.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t take the photo: the camera did not answer.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t take the photo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Photo copied</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t copy the photo to the clipboard.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::CameraPanel</name>
    <message>
        <source>Take Photo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mirror</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Switch Camera</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Camera</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::CameraPreviewPanel</name>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Join</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Camera Preview</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::CategoryChecklist</name>
    <message>
        <source>Select All</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Deselect All</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::ChatDocumentChip</name>
    <message>
        <source>Attached file %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::ChatGPTSubscription</name>
    <message>
        <source>API key</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Account</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Default</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>None</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Minimal</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Low</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Medium</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>High</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Extra high</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Max</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The Codex connection failed.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::ChatGPTSubscriptionManager</name>
    <message>
        <source>Sign in with `codex login`, then check Codex again.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::ChatHistoryPreview</name>
    <message>
        <source>Thinking…</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::ChatHistoryScreen</name>
    <message>
        <source>Open Chat</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::ChatHistoryStore</name>
    <message>
        <source>Response interrupted.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::ChatJumpButton</name>
    <message>
        <source>Jump to Latest</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::ChatMessageRow</name>
    <message>
        <source>Copy Message</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Regenerate Response</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::ChatPresetEditorPanel</name>
    <message>
        <source>Edit </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New Chat Preset</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Chats started from this preset use its instructions, model and tools.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Writing Assistant</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Icon</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Instructions</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Describe the role, tone and format the model should follow in these chats.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Model</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use Tools</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Custom</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Automatic</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Same as AI Chat</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sent even when the system prompt is off, but never to the local model.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose an icon</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::ChatPresetsList</name>
    <message>
        <source>Add Chat Preset</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete “%1”?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Chats it started keep their instructions.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Edit </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete </source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::ChatReasoningBlock</name>
    <message>
        <source>Thinking…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Thought for %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Thoughts</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hide reasoning</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show reasoning</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::ChatRenameDelegate</name>
    <message>
        <source>Chat name</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::ChatSearchRow</name>
    <message>
        <source>Searched web</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Searching web</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::ChatSession</name>
    <message>
        <source>New Chat</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>AI</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>attached: </source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::ChatSourceChip</name>
    <message>
        <source>Source %1: %2, %3</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::ChatSourcesView</name>
    <message>
        <source>Sources</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::ChatSuggestionChip</name>
    <message>
        <source>Reply “%1”</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reply: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::ChatSuggestionChips</name>
    <message>
        <source>Suggested replies</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::ChatToolRun</name>
    <message>
        <source>Expanded</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Collapsed</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::ChatTranscriptView</name>
    <message>
        <source>%1 tokens</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::CloudSyncAccountStore</name>
    <message>
        <source>The sync server account could not be kept in the keyring.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::CloudSyncCoordinator</name>
    <message>
        <source>Turn Cloud Sync on and set up the sync server to delete its data.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>They are applied as soon as this computer can take them.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t delete the sync server data. Try again later.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::CloudSyncEngine</name>
    <message>
        <source>The sync data on the server can&apos;t be read.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The sync zone could not be opened.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::CloudSyncProblem</name>
    <message>
        <source>The sync server is busy. Sync will retry shortly.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your storage on the sync server is full. Free up space to keep syncing.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Can&apos;t reach the sync server. Check that this computer is online and the server&apos;s address is right; sync retries on its own.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The sync server refused the user name or password. Enter them again in Settings → Cloud Sync and choose Connect.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::CodexAppServerClient</name>
    <message>
        <source>Nothing can be run at %1. Check the command path.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Two MCP servers&apos; secrets would share one variable.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Its private support folder could not be prepared.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your Codex MCP server “%1” cannot be kept out of a Kestrova chat, because a dot or an equals sign in its name cannot be addressed. Rename it in your Codex configuration.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your Codex configuration has its own MCP server named “%1”. Rename it to use this Kestrova server with Codex.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Codex is not running.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Codex exited with status %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Codex sent an unterminated oversized response and was disconnected.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Codex stopped reading requests: %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Codex stopped reading Kestrova&apos;s answers and was disconnected.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::CodexClientError</name>
    <message>
        <source>Codex stopped.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Codex could not start: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Install the Codex CLI to use your Codex account.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Codex did not respond in time.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::CodexSubscriptionView</name>
    <message>
        <source>Codex API key</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1% left</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::CodexTurnRunner</name>
    <message>
        <source>There is no user message to send.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No Codex model is available for this account.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A reply is already running for this chat.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Codex returned no generation thread.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The Codex connection was interrupted.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Codex restarted to change the tools another chat can use.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Codex could not finish the response.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The response was interrupted.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Codex returned an error.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::CommandEditorForm</name>
    <message>
        <source>Command name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose an icon</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Command icon</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name &amp; Icon</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shell command</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Example: /usr/bin/systemctl suspend</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Command</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Home folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Run In</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The folder the command starts in. Leave empty for your home folder.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add Argument</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Arguments</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Optional</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Argument name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove argument</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add up to three, filled in beside the search field before the command runs.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Passed to the command in order as $1, $2 …</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>List this command alongside apps and other commands.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sources %1 for aliases, functions and PATH. Slower to start.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ask before running this command.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Confirm on screen after the command succeeds.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open a window with everything the command prints.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::CommandOutputView</name>
    <message>
        <source>Copy Output</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Run Again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Running</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::ComposerChip</name>
    <message>
        <source>Addressed to %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Offers only %1&apos;s tools</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::CustomCommandCoordinator</name>
    <message>
        <source>If this is a shell alias or function, turn on Load Shell Environment for this command.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Finished successfully.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The shell could not be started.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure you want to run this command?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Run</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open Settings…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Run Shell Command</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Command created</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This command was deleted. Copy your changes before closing.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Command saved</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete “</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>”?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Its shortcut, favorite slot and learned ranking go with it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nothing to Import</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No Raycast script commands were found in this folder.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Imported commands run these files with your user account. Only import scripts you trust.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Import</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scripts Imported</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Every script in this folder is already in your library.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The command exited with status %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ran %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>“%1” Failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Imported 1 command. Skipped %1 already in your library.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Imported 1 command.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Import 1 script?</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::CustomCommandEditorScreen</name>
    <message>
        <source>Automatic</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save Command</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::CustomCommandListScreen</name>
    <message>
        <source>No custom commands yet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No matching commands</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Create Custom Command</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Run Command</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Edit Custom Command</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete Custom Command</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::CustomCommandRows</name>
    <message>
        <source>No custom commands yet.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hidden from root search</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Edit Custom Command</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Edit %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete Custom Command</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enabled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::CustomWindowSizeEditor</name>
    <message>
        <source>New Custom Size</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Edit Custom Size</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Resizes the window you were last in, on the display it is already on.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wide Center</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Size</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Width</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Height</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> unit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Offset</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Horizontal offset</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vertical offset</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Position</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>W</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>H</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::CustomWindowSizeRow</name>
    <message>
        <source>Edit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Edit %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::CustomWindowSizesList</name>
    <message>
        <source>New Custom Size</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete “%1”?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Its shortcut and launcher references go with it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::DesktopNotificationMessages</name>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::DesktopSystemServices</name>
    <message>
        <source>The screen could not be locked: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The login manager (systemd-logind) is not available.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This computer is not allowed to sleep.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This computer is not allowed to restart.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This computer is not allowed to shut down.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Log Out needs the desktop&apos;s session manager, and none is running.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>xset could not start: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The displays could not be put to sleep: this desktop has no display power control.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The screen saver could not be found.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The screen saver could not be started.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No media player is running.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This desktop has no appearance setting Kestrova can change.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This desktop has no hidden-files setting Kestrova can change.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The desktop did not save the requested setting.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file manager could not open the Trash.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The Trash could not be emptied.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Some items could not be deleted from the Trash:

%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disk ejection needs UDisks2, and it isn&apos;t running.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Some disks could not be ejected:

%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bluetooth did not change state: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bluetooth did not change state. Check that the adapter isn&apos;t blocked (rfkill).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No Bluetooth controller is available.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dismiss Notifications needs the dunst notification daemon; this desktop&apos;s notification daemon can&apos;t close notifications it shows.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No screen locker answered, so the screen is not locked. Lock it from your desktop&apos;s menu, or install a screen locker such as light-locker.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sleep Displays needs the xset program, which is not installed (Debian package x11-xserver-utils).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Screen locking is unavailable on this computer. sway locks with swaylock: bind it to a key in ~/.config/sway/config (bindsym $mod+l exec swaylock).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No screen locker answered, so the screen is not locked. sway locks with swaylock: have swayidle start it when the session is to be locked (swayidle -w lock swaylock).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>sway has no session manager that could let programs save before they close. Leave sway with its exit binding (Super+Shift+E in its default configuration) or swaymsg exit.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>On sway, displays sleep through swayidle, which wakes them at the next key press: swayidle timeout 300 &apos;swaymsg &quot;output * dpms off&quot;&apos; resume &apos;swaymsg &quot;output * dpms on&quot;&apos;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>xdg-open, which opens folders on this desktop, is not installed. Install the xdg-utils package.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file manager could not open the Trash (xdg-open ended with status %1).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Screen locking is unavailable on this computer: no screen saver service in this session took the request and logind isn&apos;t running. Lock it from your desktop&apos;s menu, or install and start a screen locker such as light-locker.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bluetooth control needs the BlueZ service, and it isn&apos;t running. Install the bluez package and start it (sudo systemctl start bluetooth).</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::DictationCoordinator</name>
    <message>
        <source>Hold to talk needs a key combination or a single modifier</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download the dictation model in Settings first</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No speech was recorded</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t paste some dictation into this app</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t paste dictation into this app</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::DictationModelDownloader</name>
    <message>
        <source>The repository must read owner/name.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The revision must be a 40-digit commit.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The checkpoint&apos;s files are not named.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The checkpoint converter (convert_speech_model.py) is not installed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The download holds no NeMo checkpoint.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Converting the model needs %1, which could not be started.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The converted folder lacks %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The model hub&apos;s address must use https (plain http only on this machine).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The dictation model folder couldn&apos;t be created.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The download folder couldn&apos;t be created.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The folder lacks %1. A folder made by tools/convert_speech_model.py holds them.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::DictationModelDownloader::Error</name>
    <message>
        <source>No download source is set for this dictation model.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The dictation model&apos;s download source is not valid.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The dictation model couldn&apos;t be downloaded.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The model hub sent an unexpected answer.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The model hub&apos;s file list couldn&apos;t be read.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The download was cancelled.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The dictation model&apos;s folder already exists.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The downloaded model couldn&apos;t be converted.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The downloaded model couldn&apos;t be converted: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The model hub couldn&apos;t be reached. Check the internet connection, then try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The model hub couldn&apos;t be reached (%1). Check the internet connection, then try again.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::DictationModelDownloader::Fetcher</name>
    <message>
        <source>The model hub redirected to an address that is not secure.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::DictationPane</name>
    <message>
        <source>Enable Dictation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Transcribe speech on your computer with a local model.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hold to talk</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Press to start or stop</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shortcut behavior</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shortcut</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Play sounds</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Play a sound when recording starts and stops.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Parakeet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Qwen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Engine</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Model</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show Folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Import Model Folder…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Model folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Auto</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Language</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Release model from memory</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Releasing it when idle frees memory. The next dictation takes a moment longer.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Microphone</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Paste in active app</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy to clipboard</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Paste and copy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>When finished</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Insert while recording</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Paste each chunk as you speak, instead of only when finished.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Adapt capitalization</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Match the first letter to the text before the cursor.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Press Return to finish dictating or Escape to cancel. Protected fields may refuse insertion.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Model download progress</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Preparing model download</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> of </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download failed: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Incomplete</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The model&apos;s folder is incomplete. Remove it, then download the model again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> on disk</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>About </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose a folder made for %1 by tools/convert_speech_model.py.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Importing…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not imported: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hold a key combination or a single modifier; release it to transcribe. Double taps work in toggle mode.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No microphone available</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>System default</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Microphone access required</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Needed to record your dictation.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Grant Access…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Try Again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No microphone found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connect a microphone or a headset; this row follows within a second.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open Privacy Settings…</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::DictationPanel</name>
    <message>
        <source>Transcribing dictation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dictation listening</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::DictionaryScreen</name>
    <message>
        <source>Copy Definition</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open in Dictionary</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Type a word to define</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No definition found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dictionary or thesaurus  Ctrl+P</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::EdsDesktopCalendars</name>
    <message>
        <source>The calendar “%1” could not be opened.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The events of a calendar could not be read.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The desktop&apos;s calendars are not available.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No calendar accepts new events.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The event could not be saved.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::EmojiColumnCountOption</name>
    <message>
        <source>%1 columns</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::EmojiGridSection</name>
    <message>
        <source>Results</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Frequently Used</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pinned</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::EmojiScreen</name>
    <message>
        <source>Paste to %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Paste</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You can pin up to 3,000 emoji and symbols. Unpin some to pin more.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy to Clipboard</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Paste and Keep Window Open</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unpin %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pin %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move Up in Pinned</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move Down in Pinned</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Actual Size</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zoom In</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zoom Out</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Loading emoji…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No emoji found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Filter by category  Ctrl+P</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::EventEditorForm</name>
    <message>
        <source>Event title</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Title</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Duration</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The event will be added to your default calendar.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::EventEditorScreen</name>
    <message>
        <source>Create Event</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::FallbacksList</name>
    <message>
        <source>Nothing to offer — their features are off.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move %1 up</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move %1 down</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Offer %1 as a fallback</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::FindCounter</name>
    <message>
        <source>%1 of %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No matches</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::HTTPAIProvider</name>
    <message>
        <source>The API key could not be read from the keyring.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The request headers could not be read from the keyring.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::HTTPRun</name>
    <message>
        <source>The connection closed before the response completed.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::HotKeyManager</name>
    <message>
        <source>This key doesn&apos;t exist on Linux keyboards, so this shortcut can&apos;t fire.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Modifier-only hotkeys can&apos;t be observed on this desktop.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Window Command</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>App Launcher</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dictation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the desktop or another app</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::HyperKeyStatus</name>
    <message>
        <source>Status</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hyper Key Diagnostics</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restart Hyper Key</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hide Diagnostics</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Diagnostics…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Active</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Active Key</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>None</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remapped Keyboards</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Conflicting Apps</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remapped by Another App</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Caps Lock goes elsewhere on these keyboards, so another app&apos;s Hyper Key runs.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Caps Lock Mapping Conflicts</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Apps running now that also remap keys.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open Keyboard Settings…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Layout options in Keyboard Settings remap Caps Lock, which blocks the Hyper Key.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Layout options remap Caps Lock, which blocks the Hyper Key: this desktop has no keyboard settings page, so remove them where its keyboard layouts are set.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keyboard Settings did not open: %1 is not installed or did not start. Open Settings from the desktop&apos;s menu and choose Keyboard.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keyboard Settings did not open: %1 ended with status %2. Open Settings from the desktop&apos;s menu and choose Keyboard.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keyboard Settings did not open: %1 stopped unexpectedly. Open Settings from the desktop&apos;s menu and choose Keyboard.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::IcsCalendarSource</name>
    <message>
        <source>“%1” could not be read.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>“%1” is larger than %L2 MB and was not read.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The calendar folder could not be created.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>“Kestrova.ics” could not be read.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The event could not be saved.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>“Kestrova.ics” is not an iCalendar file.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::InstalledAIManager</name>
    <message>
        <source>Codex is handled by its app-server connection.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sign in with `%1` first.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Install %1 before using this model.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The installed command could not run.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Claude listed no models. Update Claude Code, then Check Again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OpenCode could not list its models. Update OpenCode, then Check Again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kestrova needs OpenCode 2. Update OpenCode, then Check Again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cursor returned no models.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::InstalledCLITurnRunner</name>
    <message>
        <source>Codex requires its app-server adapter.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There is no user message to send.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nothing can be run at %1. Check the command path.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Install %1 before using this model.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kestrova could not prepare its private AI workspace.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kestrova could not write its private MCP configuration.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kestrova could not write its private AI prompt.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kestrova could not write its private image attachments.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 returned an oversized response.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 could not start: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kestrova could not frame the request for %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kestrova does not answer this request.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 could not finish the response.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The user declined this tool call.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 exited with status %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 stopped reading Kestrova&apos;s answers and was stopped.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::KeychainSecretStore</name>
    <message>
        <source>The server was not saved, because the keyring did not give its stored sign-in and secret values. Unlock the keyring in %1, then save again.</source>
        <extracomment>%1 is the program that unlocks the keyring: Passwords and Keys, KWallet Manager or another.</extracomment>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::LauncherItemRow</name>
    <message>
        <source>Show in launcher. Its shortcut works either way.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show %1 in launcher</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::LauncherSettingsFileStore</name>
    <message>
        <source>%1 can&apos;t have a shortcut</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no system action in this section is called “%1”</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no command in this section is called “%1”</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::MCPConsentQuestion</name>
    <message>
        <source>Let %1 run its tools?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The model wants to call “%1”. Kestrova did not write this server and cannot vouch for what it does.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Always Allow</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Allow This Chat</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Don&apos;t Allow</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::MCPHTTPTransport</name>
    <message>
        <source>The server took too long to respond.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server rejected Kestrova&apos;s credentials.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server ended the session.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server answered HTTP %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server sent an oversized response.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::MCPLocalApprovals</name>
    <message>
        <source>Review this server before it runs on this computer.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::MCPOAuth</name>
    <message>
        <source>The server&apos;s OAuth metadata is invalid.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The authorization server must advertise PKCE S256 support.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter a registered client ID. This server cannot register Kestrova automatically.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The authorization server changed. Enter client credentials for the new server.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The sign-in response could not be verified.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sign-in was declined.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The authorization server did not return a usable bearer token.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sign-in required. Open this MCP server in Settings to sign in.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The OAuth request failed. Check the connection and try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Client registration failed. Enter a registered client ID and try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sign-in could not open a loopback port for the browser to return to. Retry.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Another sign-in is still waiting. Finish it first.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sign-in timed out. Try again.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::MCPOAuthListener</name>
    <message>
        <source>Return to Kestrova. You can close this tab.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid sign-in response.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::MCPOAuthManager</name>
    <message>
        <source>The login keyring could not be used.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sign-in must use loopback port %1, the one this server&apos;s client registration names, and another app is using it. Close that app and retry.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::MCPOAuthManager::Status</name>
    <message>
        <source>Not signed in</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Waiting for sign-in…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Signed in</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sign-in required</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::MCPProtocol</name>
    <message>
        <source>The server failed.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::MCPServerEditor</name>
    <message>
        <source>Add MCP Server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Edit MCP Server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Handle</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Command</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Arguments</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Environment</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>URL</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Header</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Authentication</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Value</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Optional — register automatically</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Client ID</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Client secret</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Optional</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sign-in</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Offer this server&apos;s tools</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Trust</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Test Connection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ask Each Chat puts the first tool call of every conversation through a confirmation. Never Allow withholds the server without removing it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The command runs on this computer with your own account. One NAME=value per line; values are stored in your login keyring.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remote endpoints must use HTTPS. Credentials are stored in your login keyring, never in preferences.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sign Out</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sign In</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 tools</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Lost the connection to Kestrova.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sign-in required</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server did not answer.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The credentials could not be removed from your login keyring.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 tool</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::MCPServerEditorForm</name>
    <message>
        <source>Enter the command that starts this server.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::MCPServerStatus</name>
    <message>
        <source>%1 tools</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sign-in required</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connecting…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 tool</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::MCPSettingsCalls</name>
    <message>
        <source>The settings window sent a request that could not be read.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server could not be started.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Signing in to MCP servers isn&apos;t available in this version of Kestrova.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The sign-out could not be saved, because the keyring did not give the server&apos;s stored secrets. Unlock the keyring in %1, then sign out again.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::MCPSettingsSection</name>
    <message>
        <source>Enable MCP servers</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add MCP Server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Type @slug to address one server. A chat asks before its first tool call.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No MCP servers yet.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Edit %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove %1?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Its tools stop being offered, and its stored credentials are deleted.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 was kept: its credentials could not be removed from your login keyring.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The credentials could not be saved to your login keyring.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 was not opened: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 was not opened: the keyring did not give its stored values, and saving without them would lose them. Unlock the keyring in %2, then edit it again.</source>
        <extracomment>%1 is the server&apos;s name; %2 is the program that unlocks the keyring: Passwords and Keys, KWallet Manager or another.</extracomment>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::MCPSignInStatus</name>
    <message>
        <source>Not signed in</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Waiting for sign-in…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Signed in</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sign-in required</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::MCPStdioTransport</name>
    <message>
        <source>`%1` was not found on this computer.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server exited with status %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server sent an unterminated oversized response and was disconnected.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server stopped reading Kestrova&apos;s answers and was disconnected.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::MCPToolInvoker</name>
    <message>
        <source>That tool is no longer connected.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The user declined this tool call.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::MCPTransportError</name>
    <message>
        <source>The server is not running.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server sent a response Kestrova could not read.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server did not respond in time.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sign-in required. Open this MCP server in Settings to sign in.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::MeetingBrowserPicker</name>
    <message>
        <source>Default Browser</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::MeetingDetailsScreen</name>
    <message>
        <source>Join Meeting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open in Calendar</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This meeting is no longer available</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::MeetingDetailsView</name>
    <message>
        <source>Accepted</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Maybe</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Declined</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No response</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Attendees</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Description</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::MenuBarItems</name>
    <message>
        <source>About %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::MenuSearchCoordinator</name>
    <message>
        <source>Couldn&apos;t Activate “</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>”</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Its menu changed before the press landed. Search again and retry.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t Activate Menu Item</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The application is no longer running.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> is no longer running.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::MenuSearchSession</name>
    <message>
        <source>Menu search is turned off for </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> has no menu bar to search</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No application to search</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kestrova has no menu to search</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Menus are read through the accessibility bus (AT-SPI), which is not running in this session. Install at-spi2-core and sign in again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reading menu…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No menu items found in </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> does not share its menus over the accessibility bus. Turn on the desktop’s accessibility support (gsettings set org.gnome.desktop.interface toolkit-accessibility true), or start a Qt program with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1, then start it again.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::NoteCloseButton</name>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::NoteFindBar</name>
    <message>
        <source>Find in note</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not found</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::NoteFormattingBar</name>
    <message>
        <source>Formatting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Heading</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Expanded</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Collapsed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Heading %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Text</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::NoteHeadingMenu</name>
    <message>
        <source>Heading 1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Heading 2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Heading 3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Text</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Heading</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::NoteSwitcherRow</name>
    <message>
        <source>Note title</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rename %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy Deeplink</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move %1 to Trash</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::NoteSwitcherView</name>
    <message>
        <source>Search notes…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search Notes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clear Search</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Searching notes…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No notes found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rename %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy Deeplink</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move %1 to Trash</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::NotesCoordinator</name>
    <message>
        <source>Couldn&apos;t Open Note</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t Save Note</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t Update Note</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Note Changed by Another Program</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Retry</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move to Trash</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move “%1” to Trash?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You can recover it from the Trash in the file manager.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::NotesFeature</name>
    <message>
        <source>Deeplink copied</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn’t copy link</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This desktop runs no system tray, so the notes icon cannot show. Notes still open from the launcher and their shortcuts.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Notes are turned off in Settings.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No file manager opened the notes folder. The notes are in %1; install a file manager, such as Nautilus, Dolphin or Thunar, to open it from here.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::NotesMenuBarItem</name>
    <message>
        <source>Show Notes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Create Note</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search Notes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hide Notes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Notes</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::NotesPanel</name>
    <message>
        <source>Notes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fit Window to Note</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No Notes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Create Note</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 word</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 words</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 character</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 characters</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not saved</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 words in this note</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 characters in this note</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::OnboardingCoordinator</name>
    <message>
        <source>Welcome to Kestrova</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose a Raycast Export</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn’t change launch at login: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::OnboardingView</name>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::OpenCodeMCPBridge</name>
    <message>
        <source>The tool bridge was stopped.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown tool or invalid arguments.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stopped after %1 rounds of tool calls.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 returned an oversized response.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not connect to the server.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::PermissionsPane</name>
    <message>
        <source>Open…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Grant Access…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Turns the calendar on, then asks the desktop for access.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Asks the desktop for microphone access.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Opens the desktop&apos;s privacy settings for files.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Opens the desktop&apos;s privacy settings for accessibility.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Opens the desktop&apos;s privacy settings for calendars.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Opens the desktop&apos;s privacy settings for the microphone.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::PlanUsage</name>
    <message>
        <source>Weekly</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1-day</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1-hour</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1-minute</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ChatGPT limits reset</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nothing to reset yet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No resets available</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 %2 limit at %3%</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 %2 limit reset</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::PlanUsageCoordinator</name>
    <message>
        <source>Usage</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Providers</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reset ChatGPT limits?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Uses one of your %1 free resets. Your 5-hour and weekly limits start over.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reset</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t reset ChatGPT limits</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::PlanUsagePopup</name>
    <message>
        <source>Checking usage…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Turn On Claude or Codex…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No plan limits to show</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::PlanUsageReaders</name>
    <message>
        <source>Weekly</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 weekly</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::PlanUsageSection</name>
    <message>
        <source>Couldn&apos;t refresh</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Updated %1 ago</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reset due</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>At this pace, runs out in %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t read usage</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Checking usage…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 used</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::PlanUsageTray</name>
    <message>
        <source>AI Usage</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 %2: %3 used</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reset ChatGPT Limits…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 free resets available</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Most Used</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>AI Settings…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show in System Tray</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::QuickActionCoordinator</name>
    <message>
        <source>The answer ran past %1 characters, so it was stopped and nothing was applied.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The model returned nothing.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 applied</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 couldn&apos;t replace the selection or copy the result.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 couldn&apos;t replace the selection — copied instead</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::QuickActionFailure</name>
    <message>
        <source> doesn&apos;t share its text with Kestrova.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>That app doesn&apos;t share its text with Kestrova.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kestrova needs the Accessibility permission to read the selected text.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select text in another app first.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select some text first.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>That selection is too long to work on.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::QuickActionPanel</name>
    <message>
        <source>Dismiss</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Replace</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Working…</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::QuickActionPanelContent</name>
    <message>
        <source> hasn&apos;t been downloaded yet.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Install the package %1, then try again.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::QuicklinkArchive</name>
    <message>
        <source>This file isn&apos;t a Kestrova quicklinks export.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This file contains no quicklinks.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This file is larger than %1, more than any quicklinks export, so it wasn&apos;t opened.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::QuicklinkCoordinator</name>
    <message>
        <source>Couldn’t Open %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 isn’t installed any more.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open with Default</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn’t get the selected text</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Allow Kestrova to use Accessibility in Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Link copied</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn’t copy link</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quicklink created</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This quicklink was deleted. Copy your changes before closing.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quicklink saved</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete “%1”?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Its shortcut, favorite slot and learned ranking go with it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn’t Delete “%1”</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn’t Save the Change</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Import Failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quicklinks Imported</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nothing to Import</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Every quicklink in this file is already in your library.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nothing to Export</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You haven’t created any quicklinks yet.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Export Failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add 1 quicklink from a link?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Exported 1 Quicklink</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>With its placeholders filled in, the link comes to more than %1 characters.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::QuicklinkEditorForm</name>
    <message>
        <source>Quicklink link</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Insert Placeholder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Link</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quicklink name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search GitHub</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quicklink icon</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose an icon</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name &amp; Icon</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open With</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Resolved when you open it — placeholders are filled in first.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This doesn&apos;t look like a URL, file path, or deeplink.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Default app</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Automatic</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::QuicklinkEditorScreen</name>
    <message>
        <source>Save Quicklink</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Automatic</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Default app</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::QuicklinkLaunchFailure</name>
    <message>
        <source>“%1” isn&apos;t a URL, file path, or deeplink.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nothing exists at %1 any more.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The app this quicklink opens with isn&apos;t installed any more.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The desktop could not open %1.

%2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No program is set to open %1 links. Choose one in your desktop&apos;s Default Applications settings, or run:
xdg-mime default PROGRAM.desktop x-scheme-handler/%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The desktop could not open %1.

%2

Details:
%3</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::QuicklinkLauncher</name>
    <message>
        <source>The app this quicklink opens with doesn&apos;t accept this kind of link.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::QuicklinkListScreen</name>
    <message>
        <source>No matching quicklinks</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No quicklinks yet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open Quicklink</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open With Default App</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy Link</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Edit Quicklink</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Create Quicklink</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Duplicate Quicklink</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unpin Quicklink</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pin Quicklink</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show in File Manager</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete Quicklink</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::QuicklinkListView</name>
    <message>
        <source>Pinned</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quicklinks</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::QuicklinkPreviewView</name>
    <message>
        <source>Today</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Yesterday</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tomorrow</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Link</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open With</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shortcut</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Created</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Information</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 at %2</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::QuicklinksLibrary</name>
    <message>
        <source>Search quicklinks…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add Quicklink</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No quicklinks yet.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No quicklink matches “%1”.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Edit Quicklink</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Edit %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete Quicklink</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enabled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::RaycastImportSelection</name>
    <message>
        <source>Shortcuts</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Favorites</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Aliases</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Emoji skin tone</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Launch at login</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clipboard history</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Snippets</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quicklinks</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pop to root</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Compact mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tray icon</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::ReadContext</name>
    <message>
        <source>On This Computer</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::RoomCoordinator</name>
    <message>
        <source>Rooms need an X11 desktop with a screen.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>None of its windows are open. Open them, then choose them again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No room to go back to</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter a room first</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pick at least one window or app for the room</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t Enter “%1”</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 — %2 not open</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>None of %1’s windows are open</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 — remembered as %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Only one layout fits these windows here</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::RoomPickerScreen</name>
    <message>
        <source>Reading windows…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No open windows — type an app&apos;s name to add it</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No windows or apps found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save Room</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove from “%1”</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add to “%1”</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::RoomPickerText</name>
    <message>
        <source>App · Opens with the room</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 · Hidden</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 · Minimized</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1, number %2 in the room</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::RoomSettingsRow</name>
    <message>
        <source>Enter this room</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose its windows</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose windows for %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show in launcher. Its shortcut works either way.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show %1 in launcher</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::RoomsList</name>
    <message>
        <source>Show rooms in launcher</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New Room</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save a project&apos;s windows as a room, then walk into it with one shortcut.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete “%1”?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Its windows stay open. Its shortcut goes with it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::RoomsScreen</name>
    <message>
        <source>Pick the open windows that belong in it</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Made of the windows open now</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Current</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Type a name to make your first room</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose Windows</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Create Room</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter Room</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Type a name for the room first</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Create Room “%1”</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose Windows for “%1”</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1, %2 layout</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::ScheduleScreen</name>
    <message>
        <source>No calendars yet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No matching meetings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Put .ics calendar files in %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Join Meeting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open in Calendar</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::SettingsFileIssue</name>
    <message>
        <source>not valid JSON — %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the file must hold one JSON object</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>“%1” must be an object</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unknown setting “%1”</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>“%1” has a value Kestrova can&apos;t use</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>couldn&apos;t be read</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>couldn&apos;t be saved</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>settings.json: %1 (+%2 more)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::SettingsFilterField</name>
    <message>
        <source>Clear search</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::SettingsSections</name>
    <message>
        <source>General</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Launcher</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Features</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::SettingsSidebar</name>
    <message>
        <source>Search</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No Results for “%1”</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Results</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::SettingsWindow</name>
    <message>
        <source>Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>About %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check for Updates…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Settings…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close Window</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Navigation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Back</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Forward</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::ShellCommandRunner</name>
    <message>
        <source>The folder “%1” no longer exists.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The script could not be written.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The shell could not be started.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::ShortcutRecorder</name>
    <message>
        <source>Copy Deeplink</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::SnippetEditorForm</name>
    <message>
        <source>Snippet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Snippet template</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter the text Kestrova expands.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use placeholders for the clipboard, current date, arguments and more.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Snippet name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Required. Shown in the library and launcher.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keyword</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Optional, for example !notes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Snippet keyword</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Optional. Type this to expand the snippet.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enabled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disabled snippets cannot be expanded.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show confirmation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Confirm on screen after this snippet is inserted.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::SnippetEditorScreen</name>
    <message>
        <source>Text</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Date &amp; Time</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Arguments</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Snippets</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Saving…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save Snippet</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::SnippetMarkdownSerializer</name>
    <message>
        <source>String values must use double quotes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unexpected text after quoted value</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unterminated escape sequence</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unsupported escape sequence</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Control characters must be escaped</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unterminated quoted value</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Boolean values must be exactly &apos;true&apos; or &apos;false&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Missing closing frontmatter delimiter</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Expected a key and value separated by &apos;:&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unsupported frontmatter key &apos;%1&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Duplicate frontmatter key &apos;%1&apos;</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::SnippetRepository</name>
    <message>
        <source>The folder can&apos;t be read.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The folder can&apos;t be created.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file doesn&apos;t exist.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::SnippetsContentView</name>
    <message>
        <source>Information</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::SnippetsScreen</name>
    <message>
        <source>Loading snippets…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No matching snippets</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No snippets yet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Edit Snippet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Create Snippet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unpin Snippet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pin Snippet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show in File Manager</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete Snippet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pinned</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Snippets</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keyword</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shortcut</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Characters</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn’t load the snippet library: %1
Check the folder, or choose another in Snippets settings.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::StoreDamageWindow</name>
    <message>
        <source>Kestrova Couldn&apos;t Read Some of Your Data</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>These files couldn&apos;t be read when Kestrova started. Each is kept exactly as it was, so nothing in it is lost. Once you have mended a file, choose Restore to use it again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file is left as it is: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file as it was is kept as: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restore</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restore %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::SupportCoordinator</name>
    <message>
        <source>Support Kestrova</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enjoying %1?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>If it earns a place on your computer, consider supporting its development.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Support %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remind me occasionally</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>About once a month. Turn this off and %1 asks at most once a year.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::SymbolCategory</name>
    <message>
        <source>Suggested</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All Symbols</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::SystemActionCoordinator</name>
    <message>
        <source>Set Volume</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Applications with unsaved changes will ask you to save.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quit All</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>“%1” Failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::SystemActionRunner</name>
    <message>
        <source>Stage Manager has no counterpart on this desktop.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Microphone Muted</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Microphone Unmuted</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dark Appearance</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Light Appearance</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Trash Emptied</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Trash Is Already Empty</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No Disks to Eject</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hidden Files Shown</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hidden Files Hidden</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Notifications Dismissed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No Notifications</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bluetooth On</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bluetooth Off</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This action can&apos;t run here.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::SystemActionsFeature::Windows</name>
    <message>
        <source>Nothing Was Hidden</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All Apps Unhidden</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::SystemPromptEditor</name>
    <message>
        <source>Nothing added</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Added to every message</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hide the prompt</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show the prompt</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hide the system prompt</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show the system prompt</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>System prompt</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::TerminalLogView</name>
    <message>
        <source>Command Output</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::ToolRunner::Result</name>
    <message>
        <source>no output</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::ToolTurn</name>
    <message>
        <source>That tool isn&apos;t available in this chat.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stopped because this turn&apos;s tool history is too large.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::TranslationFailure</name>
    <message>
        <source> needs to be downloaded before it can be used.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The language of the selected text could not be identified.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The translator does not support this language pair.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The text could not be translated.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::VolumeHUDView</name>
    <message>
        <source>Muted</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Volume</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Volume %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::WindowLayoutArgumentField</name>
    <message>
        <source>Argument</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>None</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose File…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose Folder…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter URL…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quicklinks</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::WindowLayoutDisplayTabs</name>
    <message>
        <source>Display</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Display %1, %2</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::WindowLayoutEditorPanel</name>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Office</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose an icon</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use preferred gap</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Inset every window by the gap set above, as the tiling commands do.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Layout</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add an app to this layout</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Entry being edited</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bring to front</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Focus this window once the layout finishes. Only one window per layout.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>W</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Width</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>H</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Height</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>X</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Horizontal offset</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Y</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vertical offset</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Size</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Offset</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Position</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Capture Window Layout</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Edit Window Layout</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New Window Layout</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No apps found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove This Entry</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No app yet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No display to place an app on. Window layouts need the X11 window manager&apos;s displays.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::WindowLayoutEntry</name>
    <message>
        <source>Display</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::WindowLayoutPreview</name>
    <message>
        <source>No display selected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 · not connected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Preview, display not connected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Preview of %1, %2 windows</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::WindowLayoutPreviewCanvas</name>
    <message>
        <source>This display isn&apos;t connected.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::WindowLayoutRow</name>
    <message>
        <source>Run this layout</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Run %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Edit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Edit %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Duplicate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Duplicate %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::WindowLayoutsList</name>
    <message>
        <source>Show layouts in launcher</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search layouts…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New Layout</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Create Layout from Current Windows</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No windows to capture</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t Save the Layout</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete “%1”?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Its global shortcut and launcher references go with it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::WindowManagementFileFormat</name>
    <message>
        <source>room</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: window %2 needs an %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: window %2: %3 isn&apos;t an application ID</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: no layout is called %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no command is called “%1”</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: %2 needs numbers for %3 and %4</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: no position is called %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>custom size</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 needs a %2 and %3, as &quot;60%&quot; or &quot;900pt&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>layout</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: app %2 needs an %3 and a %4</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: app %2: %3 isn&apos;t an application ID</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>“%1” needs a shortcut in quotes, or null</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>“%1” needs an alias in quotes, or null</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::WindowManagementFileFormat::rules</name>
    <message>
        <source>%1 %2 needs a %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: %2 isn&apos;t a UUID, so one was derived from the name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: %2 needs quotes, or null</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>custom size</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>layout</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>room</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::WindowManagementPane</name>
    <message>
        <source>Enable window management</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Moves the last window you used.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>None</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cycle ½, ⅓ and ⅔</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cycle displays</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Gap between windows</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> pt</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Between tiled windows and screen edges.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Moving past the last display returns to the first.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Off keeps a window&apos;s size when it moves to another display.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shortcut preset</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Apply</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fills in another app&apos;s shortcuts. Others stay as they are.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Replace</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::WindowShortcutPresetCoordinator</name>
    <message>
        <source>%1 will use the %2 keys instead of the ones you set.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 and %2 more will use the %3 keys instead of the ones you set.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 shortcuts already set</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Replace %1 shortcuts?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Applied %1 shortcuts</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Applied %1 shortcuts — %2 skipped, keys in use</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::WindowShortcutPresets</name>
    <message>
        <source>Rectangle / Magnet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Spectacle</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::WindowSwitchCoordinator</name>
    <message>
        <source>Couldn’t Switch to “</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>”</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>It closed before the switch landed. Search again and retry.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::WindowSwitchScreen</name>
    <message>
        <source>No open windows</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No windows found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> · Minimized</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Switch to Window</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::XdgOpenRun</name>
    <message>
        <source>xdg-open ended with status %1.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::calc</name>
    <message>
        <source>Today</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Yesterday</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This Week</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This Month</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Earlier</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy Color as…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Updated %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The currency feed address is not a valid URL.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The currency feed must use HTTPS; plain HTTP is allowed only for this computer.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The currency feed address must start with https://.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Expression</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Result</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Boolean</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No exchange rate for %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Timespan</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Decimal</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Density</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Per Person</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pitch</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fraction</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rounded</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Molar Mass</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Value</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Text</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Base %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot convert %1 to %2.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::calc::CalcExpressionParser</name>
    <message>
        <source>No exchange rate for %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot combine temperatures with different units.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Multiplication of these unit values is not supported.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Division of temperature values is not supported.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot compare values with different dimensions.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot subtract %1 and %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot add %1 and %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot convert %1 to %2.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::calc::CalcFinance</name>
    <message>
        <source>Expression</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::calc::CalcPercent</name>
    <message>
        <source>Expression</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ratio</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::calc::CalculatorCoordinator</name>
    <message>
        <source>Clear calculation history?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Every past calculation goes. This can&apos;t be undone.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clear History</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::calc::CalculatorHistoryListView</name>
    <message>
        <source>Calculator</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::calc::CalculatorHistoryScreen</name>
    <message>
        <source>No calculations yet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No matching calculations</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy Answer</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::calc::CalculatorHistoryStore</name>
    <message>
        <source>Could not save the calculator history: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::extensions</name>
    <message>
        <source>Couldn&apos;t start </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>timed out after 5 minutes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no output</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Required.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not set</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 and %2 more</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nothing to clean up.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reclaims %1 from %2 items.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Importing %1 of %2…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No Raycast install found in ~/.config.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copies what Raycast has already built.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 not here yet — %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Imported %1; %2 failed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t import %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Imported %1 extensions.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Builds %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>That doesn&apos;t look like a GitHub repository.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Found %1 at %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Found at %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>None found on this computer. Install pnpm, npm, Yarn or Bun to build an extension.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 isn&apos;t installed on this computer.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Imported 1 extension.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Checking for a Raycast install…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unlock the keyring to see it</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Waiting for the keyring…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The keyring is slow to answer or asks for its password. Answer it, or unlock the keyring in %1.</source>
        <extracomment>%1 is the program that unlocks the keyring: Passwords and Keys, KWallet Manager or another.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The keyring did not give this password: it is locked or did not answer. Unlock it in %1, then open Extensions again.</source>
        <extracomment>%1 is the program that unlocks the keyring: Passwords and Keys, KWallet Manager or another.</extracomment>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::extensions::CheckboxAccessible</name>
    <message>
        <source>On</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Off</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::extensions::ExtensionActionsPanel</name>
    <message>
        <source>Search for actions…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No Results</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::extensions::ExtensionAppearancePicker</name>
    <message>
        <source>Search symbols…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use Original Icon</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Go back to the icon the extension ships.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No symbols match “%1”.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 symbols in %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 symbols matching</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::extensions::ExtensionCatalogInstallError</name>
    <message>
        <source> doesn&apos;t contain a Raycast extension (no package.json with commands).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> has no built command bundles. Kestrova installs prebuilt extensions — run `ray build` in the extension folder first, or import one from an installed Raycast.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t install the extension: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> doesn&apos;t support Linux.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::extensions::ExtensionCheckbox</name>
    <message>
        <source>Checkbox</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::extensions::ExtensionCommandScreen</name>
    <message>
        <source>Action</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Configure Extension</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Run</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Filter</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::extensions::ExtensionContentChoice</name>
    <message>
        <source>Done</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Starting…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This command shows a form, which Kestrova doesn&apos;t support yet.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This command renders %1, which Kestrova doesn&apos;t support yet. See docs/extensions.md.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nothing to show</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::extensions::ExtensionCoordinator</name>
    <message>
        <source>Extensions are disabled — enable them in Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 needs the extension command screen, which isn&apos;t available yet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Configure Extension</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable extensions?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Extensions are third-party JavaScript, run on this computer. A running command holds a JavaScript engine in memory until you leave it — expect Kestrova to use noticeably more RAM while one is open.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Uninstall %1?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Removes the extension and everything it stored — its preferences, its cache and its own files. Its commands leave the launcher.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Uninstall</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clean up %1?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Removes build files left by an interrupted install, and the storage of extensions that are no longer installed. Installed extensions are untouched.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clean Up</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open With</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Removes the extension and everything it stored — its preferences, its cache and its own files — on this computer and your other computers.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The extension gave no reason.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>“%1” failed: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Waiting for the keyring to answer…</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::extensions::ExtensionDateExpression</name>
    <message>
        <source>No Date</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Today</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tomorrow</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Yesterday</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::extensions::ExtensionDateField</name>
    <message>
        <source>Date</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No Date</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Showing dates</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Opens a list of dates</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::extensions::ExtensionDetailView</name>
    <message>
        <source>Loading…</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::extensions::ExtensionFilePicker</name>
    <message>
        <source>File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose…</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::extensions::ExtensionFormView</name>
    <message>
        <source> isn&apos;t supported yet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::extensions::ExtensionGitHubPanel</name>
    <message>
        <source>Install from GitHub</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Builds an extension from source on this computer. Only the build is kept — the source and its dependencies are deleted once it installs.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Repository</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>owner/repo, or a link to the extension&apos;s folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Package manager</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Automatic</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Custom search paths</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Colon-separated, like PATH — checked before the standard folders. For mise: ~/.local/share/mise/shims. For Nix (Home Manager): /etc/profiles/per-user/&lt;you&gt;/home-path/bin.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Installing runs your package manager and the extension&apos;s own build script. Install only from someone you trust.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Install</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Installed %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Done</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Installed.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::extensions::ExtensionImportPanel</name>
    <message>
        <source>Import from Raycast</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Filter…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::extensions::ExtensionInstallProgress</name>
    <message>
        <source>Downloading…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Installing dependencies with </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Building…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Installing…</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::extensions::ExtensionInstallService</name>
    <message>
        <source>This isn&apos;t available in this version of Kestrova.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::extensions::ExtensionInstaller</name>
    <message>
        <source>Couldn&apos;t create the folder </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the archive lists too many entries to check.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the archive holds an entry outside its folder: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the archive holds more than %1 entries, more than any extension needs.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the archive unpacks to more than %1, more than any extension needs.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the archive holds a link out of its folder or a special file: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t start </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>timed out after 5 minutes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the archive could not be read through.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::extensions::ExtensionListView</name>
    <message>
        <source>Loading…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nothing here</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No results</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::extensions::ExtensionMenuBarManager</name>
    <message>
        <source>The menu bar command timed out.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A menu bar command must render MenuBarExtra or null.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This menu item changed. Open the menu and try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t create the extension&apos;s folder.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t read the command&apos;s script.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::extensions::ExtensionMenuBarTray</name>
    <message>
        <source>Loading…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Extension menu</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not refresh</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::extensions::ExtensionPickerField</name>
    <message>
        <source>Select…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tags</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dropdown</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>, searching </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Showing choices</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Opens a list of choices</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::extensions::ExtensionPickerList</name>
    <message>
        <source>No Results</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No matches</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::extensions::ExtensionPickerMenu</name>
    <message>
        <source>Search…</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::extensions::ExtensionStoreClient</name>
    <message>
        <source>only web addresses can be downloaded: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The request timed out.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>That repository or branch wasn&apos;t found. A private repository can&apos;t be read.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> has no </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> folder at </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> is too large to download.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t create the folder </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t write </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t make </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> executable.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the download is larger than %1, more than any extension needs.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The extension store couldn&apos;t be reached (%1). Check the internet connection, then try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>GitHub couldn&apos;t be reached (%1). Check the internet connection, then try again.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::extensions::ExtensionStoreError</name>
    <message>
        <source>The data couldn&apos;t be read because it isn&apos;t in the correct format.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download failed: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The extension didn&apos;t build: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server answered with something this version doesn&apos;t understand.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No package manager was found. Install pnpm, npm, Yarn or Bun, or add the folder it lives in to Custom search paths.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Node wasn&apos;t found. Install Node.js, add the folder it lives in to Custom search paths, or install this extension from the Raycast Store instead.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>That download didn&apos;t contain a Raycast extension.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The install was cancelled.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::extensions::ExtensionStorePanel</name>
    <message>
        <source>Install Extension</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search Extensions</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The Raycast Store&apos;s extensions arrive built, so they install as they are.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search extensions…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Done</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search for an extension</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>By name, or by what it does — “colour”, “github”, “window”.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 commands</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 installs</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Retry</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Installed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reinstall</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Already installed. Reinstalling replaces it with the store&apos;s copy.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Install</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 command</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::extensions::ExtensionTextArea</name>
    <message>
        <source>Text area</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::extensions::ExtensionTextField</name>
    <message>
        <source>Text</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::extensions::ExtensionToastPill</name>
    <message>
        <source>Copied</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::extensions::ExtensionsPane</name>
    <message>
        <source>Enable extensions</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Run Raycast extensions natively.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ready-built from the Raycast Store.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Install…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Builds from source with your package manager.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Import…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Import All</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A folder with package.json and built commands.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nothing installed yet.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Filter extensions…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clean Up…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Leftover files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t update %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose built extension folders.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reclaimed %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nothing to clean up</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Installed (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Update All</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Updates available</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No extension matches “%1”.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hide %1 settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Configure %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Update</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Uninstall</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Uninstall %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 commands</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hidden. Shortcuts still work.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 of %2 commands.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show in launcher</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Change…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Launcher icon</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Custom icon.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Preferences</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Command</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Commands</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Menu Bar</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Every %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Last refresh %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hasn&apos;t refreshed yet.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Last error: %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Background refresh failed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Background refresh</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show in system tray</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t uninstall %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 command</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::extensions::ImportPanelModel</name>
    <message>
        <source>No built extensions found in ~/.config/raycast/extensions.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The %1 you don&apos;t have yet are already ticked. Ticking one you have updates it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Everything Raycast has built is already here. Import one again to update it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Deselect All</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select All</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Import</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Import (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 commands · installed — tick to update</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 commands</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 command · installed — tick to update</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 command</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::extensions::StorePanelModel</name>
    <message>
        <source>“%1/%2” is unavailable in the Raycast Store.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nothing matches “%1”.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Looking up extension…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Searching…</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::extensions::catalog</name>
    <message>
        <source>the folder to install from lies inside the installed extension&apos;s folder.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>couldn&apos;t create the folder </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>its name, %1, begins with a dot, which would hide its folder.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::extensions::github</name>
    <message>
        <source> on its default branch</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::extensions::package_manager</name>
    <message>
        <source>Automatic</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::files</name>
    <message>
        <source>Zero bytes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Today</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Yesterday</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tomorrow</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Where</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Type</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Size</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Created</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Modified</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Indexing… %1 items</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 items · Built %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Waiting for Full Disk Access</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The last build failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not indexed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> First: %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This folder went away while it was being indexed (unmounted, moved or removed), so none of its files are found. When it is back, it is indexed the next time File Search opens, or choose Rebuild Index.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This folder could not be read (%1), so none of its files are found. If it is on a disk or a network share, mount it again: it is indexed the next time File Search opens, or choose Rebuild Index.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no reason given</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The last build failed: the disk is full (%1). Free some space, then choose Rebuild Index.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The last build failed: %1. Choose Rebuild Index to try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Some folders are not followed as they change: the system&apos;s limit of folder watches is reached. Their changes show after Rebuild Index; to follow them all, raise the limit: sudo sysctl fs.inotify.max_user_watches=524288 (and in /etc/sysctl.d to keep it).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This folder could not be read: its owner or permissions keep Kestrova out, so none of its files are found. Remove it from the scopes, or let your account read it (chmod u+rx, or ask its owner), then choose Rebuild Index.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 could not be read: its owner or permissions keep Kestrova out, so its files are not found. Add it to Ignore Patterns to leave it out, or let your account read it (chmod u+rx, or ask its owner), then choose Rebuild Index.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is another disk or share mounted inside this folder. File Search does not cross into it, so its files are not found: to search them, add %1 with Add….</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This folder does not answer (a network share whose server is away, or a disk that stopped): File Search left it out of this build, so none of its files are found, and indexed the other scopes. When it answers again, it is indexed the next time File Search opens, or choose Rebuild Index.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::files::FilePreviewPane</name>
    <message>
        <source>Information</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open the file to play it</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Its name is not valid UTF-8, so it is not previewed here.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Its name is not valid UTF-8: Show Preview (Ctrl+Y) shows it.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::files::FileSearchCoordinator</name>
    <message>
        <source>Copied path</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copied name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copied file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Moved to Trash</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn’t copy to the clipboard.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn’t Open %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn’t Show %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn’t Move %1 to Trash</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn’t Copy the Path of %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Its name is not valid UTF-8, so no text names it. Copy File (Ctrl+Shift+C) copies the file itself; or give it a UTF-8 name, for example with convmv.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::files::FileSearchPane</name>
    <message>
        <source>Enable File Search</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Indexes your disk for instant results.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Indexed Items</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rebuild Index</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Crawls every scope again from scratch.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Built once, then kept current as files change. Indexing uses extra memory only while it runs.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add a folder to index and search.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose folders to index and search.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restore Defaults</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Include hidden files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Files and folders whose names start with a dot, like ~/.config.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Only these folders and their contents are indexed. Subfolders already included do not need to be added separately.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pattern</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>node_modules, *.tmp or ~/Movies</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add Folder…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Skip a folder and everything in it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Matching folders are skipped while indexing. A name like node_modules or *.tmp matches anywhere; a path like ~/Movies skips that folder.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose folders to leave out of the index.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::hotkeys</name>
    <message>
        <source>” isn&apos;t a shortcut Kestrova can bind</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>” already runs </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Space</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>esc</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Left</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Right</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close window and pop to root</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Navigate back or close window</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Waiting for a shortcut…</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::kit</name>
    <message>
        <source>Open </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clipboard History</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check for Updates…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Support </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Settings…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quit </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fixing Grammar…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rewriting…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Translating…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Summarizing…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::kit::AppPickerPopover</name>
    <message>
        <source>Search apps…</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::kit::DialogController</name>
    <message>
        <source>Set Volume</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose the output volume.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Expand</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Edit Entry</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ctrl+Return saves.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::kit::MessageHUDView</name>
    <message>
        <source>Cancel </source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::kit::PlaceholderMenuButton</name>
    <message>
        <source>Insert Placeholder</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::kit::PopoverMenuList</name>
    <message>
        <source>No Results</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::kit::RedactedTextView</name>
    <message>
        <source>Hidden</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::kit::RevealableSecureField</name>
    <message>
        <source>Hide</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hide </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show </source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::launcher_ui</name>
    <message>
        <source>Calculator</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Meeting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Color</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Favorites</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Suggestions</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Results</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> — required</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> — optional</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::launcher_ui::ChoiceFieldAccessible</name>
    <message>
        <source>No value</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Opens a list of choices</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::launcher_ui::InlineArgumentFields</name>
    <message>
        <source>No value</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::launcher_ui::LauncherListView</name>
    <message>
        <source>Meeting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No apps found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Configure Fallbacks…</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::launcher_ui::LauncherScreenModel</name>
    <message>
        <source>Open Application</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy Answer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Join Meeting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open in Calendar</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy Color</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open Folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Configure Fallbacks…</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::onboarding</name>
    <message>
        <source>Kestrova isn&apos;t connected to an X server.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This X server offers no XTest or XInput 2, so Kestrova can&apos;t post keys.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Couldn&apos;t change the desktop&apos;s launcher shortcut.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>In this Wayland session Kestrova can&apos;t post keys to other apps: the compositor offers programs no virtual keyboard.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>GNOME asks whether Kestrova may control the keyboard the first time Kestrova pastes or types for you after it starts; a paste you don&apos;t allow stays on the clipboard.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::onboarding::OnboardingFooter</name>
    <message>
        <source>Next</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Importing…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Import</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Get Started</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::onboarding_pages::ImportItemsDisclosure</name>
    <message>
        <source>Items to import</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::onboarding_pages::ImportPage</name>
    <message>
        <source>Import from Raycast</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bring your shortcuts, favorites, and clipboard history along.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Optional — you can import later in Settings › Backup.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Importing a Raycast export isn&apos;t available in this version of Kestrova yet.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Passphrase</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set during export.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Deselect All</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select All</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::onboarding_pages::PastingPage</name>
    <message>
        <source>Paste in Active App</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Accessibility lets Kestrova paste clipboard items and insert snippets.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::onboarding_pages::ShortcutPage</name>
    <message>
        <source>Launch at login</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Try Your Shortcut</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set Up Your Launcher</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Press %1 to open Kestrova, or type a new shortcut.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kestrova can&apos;t register shortcuts in this session; your desktop can.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Type the shortcut you want to open Kestrova with.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>sway starts no autostart entries on its own: add “exec %1 hide” to ~/.config/sway/config too.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::onboarding_pages::WelcomePage</name>
    <message>
        <source>Welcome to Kestrova</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Everything on this computer, one keystroke away.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::onboarding_parts::ChooseFileButton</name>
    <message>
        <source>Choose a .rayconfig file exported from Raycast v2.0 or newer.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::onboarding_parts::CloseDot</name>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::onboarding_parts::FileCard</name>
    <message>
        <source>Choose File…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Or drop a .rayconfig file here.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose Another File…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This doesn&apos;t look like a Raycast export (.rayconfig).</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::onboarding_parts::Footer</name>
    <message>
        <source>Back</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Skip</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::onboarding_parts::KeyRowView</name>
    <message>
        <source>Launcher shortcut</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::onboarding_parts::RemoveFileButton</name>
    <message>
        <source>Remove File</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::onboarding_parts::StatusCapsule</name>
    <message>
        <source>Accessibility</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Asked at first paste</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Granted</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not granted</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::sync_worker</name>
    <message>
        <source>The sync key could not be made.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An item could not be sealed.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::uninstall</name>
    <message>
        <source>matched by name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>command-line tool</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Installed by the system’s package manager. Remove it there with “%1”.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Protected by the system: it lies on a read-only volume or is marked immutable.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Locked. Unlock it, then try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Owned by another user, in a folder that only lets owners remove things.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kestrova may not read this item.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Its enclosing folder isn’t writable by you, and Kestrova never asks for an administrator password.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Only an administrator can move it. Move it to the Trash in the file manager instead.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No longer on disk.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The Trash did not take it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 byte</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The Trash folder could not be made.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::uninstall::UninstallCoordinator</name>
    <message>
        <source>Copied path</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copied removal command</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nothing is ticked. Tick the files to move to the Trash with Ctrl+Return.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 can’t be moved to the Trash. %2</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::uninstall::UninstallOperation</name>
    <message>
        <source>Uninstall “%1”?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 items (%2) will be moved to the Trash, where you can put them back.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 will quit first.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nothing Was Moved</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Some Items Weren’t Moved</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>and %1 more.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Moved %1 items to the Trash · %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 didn’t quit. Quit it, then try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 item (%1) will be moved to the Trash, where you can put it back.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Moved 1 item to the Trash · %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::uninstall::UninstallScreen</name>
    <message>
        <source>%1 of %2 files selected · %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nothing left to remove</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No matching files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Uninstall Application</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::updates</name>
    <message>
        <source>The folder could not be made.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancelled.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The archive names a path outside its folder: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The archive holds a hard link: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The archive holds a device or other special file: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The archive asks for elevated privileges: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The archive holds a link that leads outside: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The archive unpacks to more than it may.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unpacking took longer than two minutes.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Update</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Later</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Update failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Details</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Update ready</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Relaunch</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unknown</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::updates::UpdateCoordinator</name>
    <message>
        <source>Kestrova was installed by the system’s package manager. Updates come from there.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This is a local build — rebuild it to move it forward.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Checking for updates…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kestrova is up to date</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kestrova could not reach GitHub.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The address is not a secure one.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The download is larger than announced.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server answered %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The download is smaller than announced.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server stopped sending.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the server answered %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the server stopped sending.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The signature could not be fetched: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This installation has no HTTPS address to check for updates. Install it again with KESTROVA_UPDATE_FEED set to the release list’s address.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The preference “updateFeedURL” names no HTTPS address to check for updates. Set it to the release list’s HTTPS address, or remove it to use this installation’s own.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::updates::UpdateFailure</name>
    <message>
        <source>The download did not finish. </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The downloaded archive could not be expanded. </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The downloaded app is version %1, not %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kestrova could not be replaced. </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The downloaded archive does not contain Kestrova.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The downloaded app could not be cleared for use.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The downloaded app is not this build of Kestrova.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The downloaded app is not signed by the key this copy trusts.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nothing was installed. This usually means the installation folder is not writable by your account.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nothing was installed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nothing was installed. Download the release from GitHub instead, so you can check it yourself.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>kv::updates::UpdatePhase</name>
    <message>
        <source>Downloading…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Expanding…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Verifying…</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>std</name>
    <message>
        <source>Exchange rates unavailable — check your connection.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Currency</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No exchange-rate source is set. Set %1 to a rate feed’s https:// address, or leave it unset for the European Central Bank’s daily rates.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
