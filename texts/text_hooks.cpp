/*
 * Defines the shared hook table, constant-initialised to null before start-up fills it.
 */
#include "texts/text_hooks.h"

TextHooks textHooks;
