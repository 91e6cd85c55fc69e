// The editor's entry point, called by the launcher once the machine is set up.
#pragma once

int editorMain(int argc, char** argv);
