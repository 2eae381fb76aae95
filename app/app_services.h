// What the shell answers for the folders below it: the score model's shell calls and progress, the page
// supplier's host, the MIDI engine's application link, the NIFF reader's import flag. Filled at start-up and
// emptied at shutdown.
#pragma once

void RegisterAppServices();
void UnregisterAppServices();
// The score document template's filter extension by kind mask ("" when there is no template of that kind).
const char* TemplateFilterExtension(int mask);
class IPageRecogHost;
// The page supplier's host the shell installs (scanning and recognition set-up reach the shell through it).
IPageRecogHost& ShellPageRecogHost();
