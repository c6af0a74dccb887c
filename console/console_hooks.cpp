#include "console/console_hooks.h"

ConsoleHooks consoleHooks;
