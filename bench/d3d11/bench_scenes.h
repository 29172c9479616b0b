// What each benchmark file made and keeps between runs, released by main before the device goes.
#pragma once

void ReleaseCompositorScene();
void ReleaseDynamicBufferScene();
