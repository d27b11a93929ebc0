// The desktop keyboard's commands for the screens: Escape goes back or
// dismisses (the action "cancelOperation:" sent up the responder chain from
// the first responder, or from the front-most view when nothing has the
// keyboard), and Tab moves the keyboard to the next text input of the
// window (Shift-Tab to the previous one), in the order they stand.
//
// Main thread only.
#pragma once

#include <memory>

#include "Platform/Graphics/Geometry.h"

namespace plat {

class Window;

inline constexpr const char* kCancelOperationAction = "cancelOperation:";

// The paging keys: PageUp, PageDown, Home and End. The action is sent up
// the responder chain from the innermost scroll view under the pointer (the
// front-most one when the pointer is over none), so a page can take it (a
// chat's End goes to its newest message and follows it); when nothing
// takes it the scroll view moves itself by a page less 40 points, or to
// its start or end.
enum class KeyScrollCommand { PageUp, PageDown, Home, End };
inline constexpr const char* kScrollPageUpAction = "scrollPageUp:";
inline constexpr const char* kScrollPageDownAction = "scrollPageDown:";
inline constexpr const char* kScrollToBeginningAction = "scrollToBeginningOfDocument:";
inline constexpr const char* kScrollToEndAction = "scrollToEndOfDocument:";
inline constexpr float kKeyPageOverlapPoints = 40;
// True when something moved or a responder took the action.
bool KeyCommandScroll(const std::shared_ptr<Window>& window, Point pointer, KeyScrollCommand command);

// True when some responder took it.
bool KeyCommandEscape(const std::shared_ptr<Window>& window);
// True when an input took the keyboard.
bool KeyCommandTab(const std::shared_ptr<Window>& window, bool backwards);
// The desktop's ways to a table row's delete button: a right click on the
// row shows it; Delete with the pointer over a table presses the button it
// shows, or shows the one of the row under the pointer. True when a table
// took it. Delete goes to a text input instead while one has the keyboard.
// A right click is first offered to the view under the pointer and its
// responder chain as "showContextMenu:" (a message's copy menu).
inline constexpr const char* kShowContextMenuAction = "showContextMenu:";
bool KeyCommandSecondaryClick(const std::shared_ptr<Window>& window, Point point);
bool KeyCommandDelete(const std::shared_ptr<Window>& window, Point pointer);

// The editing keys while a text input has the keyboard: the arrows, Home
// and End move its caret (Shift extends the selection) and Delete removes
// the character after the caret. False when no text input took the key
// (Home and End then scroll, Delete goes to a table).
enum class TextKey { Left, Right, Up, Down, Home, End, ForwardDelete };
bool KeyCommandTextKey(TextKey key, bool shift);
// Return. Without Shift it is first offered up the chain from the first
// responder as "insertNewline:" (a chat's input sends its message there);
// Shift+Return, and a Return nothing took, type a line break.
inline constexpr const char* kInsertNewlineAction = "insertNewline:";
void KeyCommandReturn(bool shift);
// Ctrl+Shift+F: the phone shaken. A shake motion goes up the responder
// chain from the first responder when it is in the window, else to the
// window itself.
bool KeyCommandShake(const std::shared_ptr<Window>& window);
// Ctrl+A, C, X and V: select all, copy, cut and paste, performed by the
// first responder's chain when it can. True when performed.
bool KeyCommandEdit(char letter);

}  // namespace plat
