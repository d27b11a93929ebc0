// What the notification settings pages share of the look: the back
// button's icons.
#pragma once

#include <cstdint>

inline constexpr int32_t kKRANotificationsBackIconId = 10;
inline constexpr int32_t kKRANotificationsBackHighlightedIconId = 11;
inline constexpr const char* kKRADidSelectBackAction = "didSelectBack";
