#pragma once

// One function per stage of dotm_bench; each gets the arguments after the stage name and returns
// the process exit code.
int RunSalvageStage(int argc, char **argv);
int RunStandardStage(int argc, char **argv);
int RunAdvancedStage(int argc, char **argv);
