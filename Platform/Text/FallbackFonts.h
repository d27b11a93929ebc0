// The pinned fallback faces of the text layer: Chinese, Japanese and Korean
// (Noto Sans CJK), Devanagari, Thai and colour emoji, from Debian's
// fonts-noto-cjk, fonts-noto-core and fonts-noto-color-emoji. Pango takes a
// character that the app's and the system's families lack from these.
//
// Constant data: any thread.
#pragma once

namespace plat {

inline constexpr const char* kFallbackFontFiles[] = {
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc",
    "/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansDevanagari-Bold.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansThai-Regular.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansThai-Bold.ttf",
    "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf",
};

}  // namespace plat
