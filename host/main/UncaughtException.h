// What a job program does with an exception that nothing else caught: it says what it was and
// exits with status 1, like any other failure of the job, instead of aborting. Called from the
// handler of main's function-try-block.
#pragma once

int reportUncaughtException(const char* program) noexcept;
