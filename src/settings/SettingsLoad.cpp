/*
 * The body is empty, so a call returns at once and changes nothing.
 */
#include "settings/SettingsLoad.h"

void LoadSettingsFile()
{
}
