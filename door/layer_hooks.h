// Every upward call of the layers below the door goes through a hook table the
// lower layer declares: console/console_hooks.h, texts/text_hooks.h,
// supervision/supervision_hooks.h. They are filled here, in one place.
#pragma once

// Puts the door's own operations into every hook table. Runs at load, before
// main, in every program built on the door (the file is compiled into each);
// a test that put doubles in can call it to put the door's back.
void FillLayerHooks();
// The name of the first hook left empty, or nullptr when every one is set: the
// door checks it as it starts, so no upward path is ever empty at run time.
const char* MissingLayerHook();
