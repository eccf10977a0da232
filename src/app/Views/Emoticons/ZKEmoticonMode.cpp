/*
 * Picks the size column from the app-wide switch, afresh per call.
 */
#include "app/Views/Emoticons/ZKEmoticonMode.h"

#include "app/GlobalCore/GlobalCore.h"

const ZKEmoticonMode& currentEmoticonMode()
{
    return GlobalCore::sharedInstance().isBigKeyboard() ? kZKEmoticonBigMode : kZKEmoticonNormalMode;
}
