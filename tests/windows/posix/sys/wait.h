// Windows gives a child's exit code as it is: it always exited.
#pragma once
#define WIFEXITED(status) 1
#define WEXITSTATUS(status) (status)
