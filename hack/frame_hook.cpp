#include "hack.h"

void FramePresented(void)
{
}

void FramesEnded(void)
{
}
