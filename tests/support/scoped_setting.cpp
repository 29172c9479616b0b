/*
 * Records whether the setting was already overridden and with what, sets the new override, and in
 * the destructor restores that override or removes it.
 */
#include "scoped_setting.h"

#include "kest_platform/setting_overrides.h"

ScopedSetting::ScopedSetting(const char* name, const char* value) : name_(name) {
    wasOverridden_ = kest::platform::HasSettingOverride(name);
    if (wasOverridden_) {
        previous_ = kest::platform::ReadSetting(name);
    }
    kest::platform::SetSettingOverride(name, value);
}

ScopedSetting::~ScopedSetting() {
    if (wasOverridden_) {
        // An earlier override to null is put back as null, so the setting again reads as unset.
        kest::platform::SetSettingOverride(name_.c_str(), previous_ ? previous_->c_str() : nullptr);
    } else {
        kest::platform::RemoveSettingOverride(name_.c_str());
    }
}
