/*
 * Holds the one shared hook table, whose pointers start null.
 */
#include "supervision/supervision_hooks.h"

SupervisionHooks supervisionHooks;
