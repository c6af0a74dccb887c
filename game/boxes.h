// Framed boxes drawn with the current colours on both screens.
#pragma once

// The box covers columns x to x+w+1 and rows y to y+h; its inside is blanked.
void DrawSingleBox(int x, int y, int w, int h);
void DrawDoubleBox(int x, int y, int w, int h);
