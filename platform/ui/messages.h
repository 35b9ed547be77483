/*
 * Defines the common vocabulary for input, focus, painting and the library's internal events. A
 * sender fills a message record, packing two coordinates into one parameter where needed; the
 * receiver selects on the number, unpacks the parameters and can leave an answer in the result
 * field. Window messages, library messages and reflected notifications occupy separate number
 * ranges, so one dispatcher can handle them all. The remaining constants are values carried inside
 * those messages: button flags, hit-test answers, dialog codes and virtual keys.
 */
#pragma once
// Window messages: the records a control's window procedure receives and
// the numbers that name them. Mouse messages carry the client point in
// LParam (x in the low 16 bits, y in the high 16, both signed) and the
// button and shift-key state (MK_) in WParam; key messages the virtual key
// in WParam; character messages the Windows-1252 byte in WParam.

#include <cstdint>

// Every field starts at zero, so a message whose Result nobody sets answers 0. For WM_NCHITTEST
// that reads as HTNOWHERE, for WM_GETDLGCODE as no keys wanted.
struct TMessage {
    uint32_t Msg = 0;
    intptr_t WParam = 0;
    intptr_t LParam = 0;
    intptr_t Result = 0;
    // The platform event the message was made from, if any (internal).
    void* Native = nullptr;
};

// Keeps the low 16 bits of each value: (-5, 10) packs to 0x000AFFFB. The cast through uint32_t
// stops a negative hi from being sign-extended into the upper half of a 64-bit intptr_t.
// Coordinates outside -32768..32767 do not survive: 40000 comes back as -25536.
constexpr intptr_t MakeLParam(int32_t lo, int32_t hi) {
    return static_cast<intptr_t>(static_cast<uint32_t>((lo & 0xFFFF) | ((hi & 0xFFFF) << 16)));
}
// The narrowing to int16_t restores the sign: 0xFFFB becomes -5. Reading the low word without it
// would turn points left of the client area into large positive ones.
constexpr int16_t LoSmall(intptr_t v) {
    return static_cast<int16_t>(v & 0xFFFF);
}
// The signed counterpart for the high word: 0x000AFFFB gives 10, and a high word of 0xFFFF gives
// -1.
constexpr int16_t HiSmall(intptr_t v) {
    return static_cast<int16_t>((v >> 16) & 0xFFFF);
}

// Window messages.
constexpr uint32_t WM_NULL = 0x0000;
constexpr uint32_t WM_CREATE = 0x0001;
constexpr uint32_t WM_DESTROY = 0x0002;
constexpr uint32_t WM_MOVE = 0x0003;
constexpr uint32_t WM_SIZE = 0x0005;
constexpr uint32_t WM_ACTIVATE = 0x0006;
constexpr uint32_t WM_SETFOCUS = 0x0007;
constexpr uint32_t WM_KILLFOCUS = 0x0008;
constexpr uint32_t WM_ENABLE = 0x000A;
constexpr uint32_t WM_SETTEXT = 0x000C;
constexpr uint32_t WM_PAINT = 0x000F;
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_QUIT = 0x0012;
constexpr uint32_t WM_ERASEBKGND = 0x0014;
constexpr uint32_t WM_SHOWWINDOW = 0x0018;
constexpr uint32_t WM_ACTIVATEAPP = 0x001C;
constexpr uint32_t WM_CANCELMODE = 0x001F;
constexpr uint32_t WM_SETCURSOR = 0x0020;
constexpr uint32_t WM_MOUSEACTIVATE = 0x0021;
constexpr uint32_t WM_GETDLGCODE = 0x0087;
constexpr uint32_t WM_NCHITTEST = 0x0084;
constexpr uint32_t WM_NCLBUTTONDOWN = 0x00A1;
constexpr uint32_t WM_NCLBUTTONUP = 0x00A2;
constexpr uint32_t WM_NCRBUTTONDOWN = 0x00A4;
constexpr uint32_t WM_NCRBUTTONUP = 0x00A5;
constexpr uint32_t WM_NCMBUTTONDOWN = 0x00A7;
constexpr uint32_t WM_NCMBUTTONUP = 0x00A8;
// Range marker with the same value as WM_KEYDOWN, meant for comparisons up to WM_KEYLAST
// inclusive. A switch cannot have both names as case labels.
constexpr uint32_t WM_KEYFIRST = 0x0100;
constexpr uint32_t WM_KEYDOWN = 0x0100;
constexpr uint32_t WM_KEYUP = 0x0101;
constexpr uint32_t WM_CHAR = 0x0102;
constexpr uint32_t WM_DEADCHAR = 0x0103;
// The SYS variants report keys pressed while Alt is held, and F10, so code handling only
// WM_KEYDOWN misses those.
constexpr uint32_t WM_SYSKEYDOWN = 0x0104;
constexpr uint32_t WM_SYSKEYUP = 0x0105;
constexpr uint32_t WM_SYSCHAR = 0x0106;
constexpr uint32_t WM_SYSDEADCHAR = 0x0107;
constexpr uint32_t WM_KEYLAST = 0x0108;
constexpr uint32_t WM_HSCROLL = 0x0114;
constexpr uint32_t WM_VSCROLL = 0x0115;
// Equal to WM_MOUSEMOVE, as WM_MOUSELAST is to WM_MOUSEWHEEL. The range leaves out the WM_NC mouse
// messages, which have lower numbers.
constexpr uint32_t WM_MOUSEFIRST = 0x0200;
constexpr uint32_t WM_MOUSEMOVE = 0x0200;
constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
constexpr uint32_t WM_LBUTTONUP = 0x0202;
constexpr uint32_t WM_LBUTTONDBLCLK = 0x0203;
constexpr uint32_t WM_RBUTTONDOWN = 0x0204;
constexpr uint32_t WM_RBUTTONUP = 0x0205;
constexpr uint32_t WM_RBUTTONDBLCLK = 0x0206;
constexpr uint32_t WM_MBUTTONDOWN = 0x0207;
constexpr uint32_t WM_MBUTTONUP = 0x0208;
constexpr uint32_t WM_MBUTTONDBLCLK = 0x0209;
constexpr uint32_t WM_MOUSEWHEEL = 0x020A;
constexpr uint32_t WM_MOUSELAST = 0x020A;
constexpr uint32_t WM_CAPTURECHANGED = 0x0215;
constexpr uint32_t WM_CUT = 0x0300;
constexpr uint32_t WM_COPY = 0x0301;
constexpr uint32_t WM_PASTE = 0x0302;
constexpr uint32_t WM_CLEAR = 0x0303;
// Numbers from here up are free for private messages; keep them clear of the CM_ and CN_ ranges
// below.
constexpr uint32_t WM_USER = 0x0400;

// The class library's own messages.
constexpr uint32_t CM_BASE = 0xB000;
// Offsets have gaps and are not listed in strict order: 21 to 23 come after 54. Search the whole
// list before giving a new message a number. The highest in use is 67, which makes 0xB043.
constexpr uint32_t CM_ACTIVATE = CM_BASE + 0;
constexpr uint32_t CM_DEACTIVATE = CM_BASE + 1;
constexpr uint32_t CM_ENABLEDCHANGED = CM_BASE + 3;
constexpr uint32_t CM_COLORCHANGED = CM_BASE + 4;
constexpr uint32_t CM_FONTCHANGED = CM_BASE + 5;
constexpr uint32_t CM_CURSORCHANGED = CM_BASE + 6;
constexpr uint32_t CM_PARENTFONTCHANGED = CM_BASE + 8;
constexpr uint32_t CM_PARENTCOLORCHANGED = CM_BASE + 9;
constexpr uint32_t CM_HITTEST = CM_BASE + 10;
constexpr uint32_t CM_VISIBLECHANGED = CM_BASE + 11;
constexpr uint32_t CM_ENTER = CM_BASE + 12;
constexpr uint32_t CM_EXIT = CM_BASE + 13;
constexpr uint32_t CM_MENUCHANGED = CM_BASE + 14;
constexpr uint32_t CM_APPKEYDOWN = CM_BASE + 15;
constexpr uint32_t CM_TEXTCHANGED = CM_BASE + 18;
constexpr uint32_t CM_MOUSEENTER = CM_BASE + 19;
constexpr uint32_t CM_MOUSELEAVE = CM_BASE + 20;
constexpr uint32_t CM_RELEASE = CM_BASE + 33;
constexpr uint32_t CM_SHOWHINTCHANGED = CM_BASE + 34;
constexpr uint32_t CM_PARENTSHOWHINTCHANGED = CM_BASE + 35;
constexpr uint32_t CM_HINTSHOW = CM_BASE + 48;
constexpr uint32_t CM_RECREATEWND = CM_BASE + 51;
constexpr uint32_t CM_WANTSPECIALKEY = CM_BASE + 54;
constexpr uint32_t CM_DIALOGKEY = CM_BASE + 21;
constexpr uint32_t CM_DIALOGCHAR = CM_BASE + 22;
constexpr uint32_t CM_FOCUSCHANGED = CM_BASE + 23;
constexpr uint32_t CM_MOUSEWHEEL = CM_BASE + 67;

// Control notifications: a message reflected to the control it concerns
// before the normal dispatch (the key messages offered first to a control).
constexpr uint32_t CN_BASE = 0xBC00;
// Adding the base keeps the original number recoverable: WM_KEYDOWN 0x0100 becomes 0xBD00, and
// subtracting CN_BASE gives 0x0100 again.
constexpr uint32_t CN_KEYDOWN = CN_BASE + WM_KEYDOWN;
constexpr uint32_t CN_KEYUP = CN_BASE + WM_KEYUP;
constexpr uint32_t CN_CHAR = CN_BASE + WM_CHAR;
constexpr uint32_t CN_SYSKEYDOWN = CN_BASE + WM_SYSKEYDOWN;
constexpr uint32_t CN_SYSCHAR = CN_BASE + WM_SYSCHAR;

// Mouse key flags of mouse messages.
constexpr intptr_t MK_LBUTTON = 0x0001;
// Each flag is a bit of its own, so they combine: the left button with Ctrl is 0x0009. Test them
// with &, not with ==.
constexpr intptr_t MK_RBUTTON = 0x0002;
constexpr intptr_t MK_SHIFT = 0x0004;
constexpr intptr_t MK_CONTROL = 0x0008;
constexpr intptr_t MK_MBUTTON = 0x0010;

// Hit-test results of WM_NCHITTEST.
constexpr intptr_t HTERROR = -2;
// Says that the point should be treated as belonging to whatever lies beneath. It is negative, so
// a Result must be compared as a signed value.
constexpr intptr_t HTTRANSPARENT = -1;
constexpr intptr_t HTNOWHERE = 0;
constexpr intptr_t HTCLIENT = 1;
constexpr intptr_t HTCAPTION = 2;
// The sizing edges and corners run without a gap from 10 to 17, so one range check from HTLEFT to
// HTBOTTOMRIGHT covers them.
constexpr intptr_t HTLEFT = 10;
constexpr intptr_t HTRIGHT = 11;
constexpr intptr_t HTTOP = 12;
constexpr intptr_t HTTOPLEFT = 13;
constexpr intptr_t HTTOPRIGHT = 14;
constexpr intptr_t HTBOTTOM = 15;
constexpr intptr_t HTBOTTOMLEFT = 16;
constexpr intptr_t HTBOTTOMRIGHT = 17;
constexpr intptr_t HTBORDER = 18;

// Dialog codes of WM_GETDLGCODE.
constexpr intptr_t DLGC_WANTARROWS = 0x0001;
// These codes are bits combined in the message's Result: a control wanting arrows and characters
// answers 0x0081.
constexpr intptr_t DLGC_WANTTAB = 0x0002;
constexpr intptr_t DLGC_WANTALLKEYS = 0x0004;
constexpr intptr_t DLGC_WANTCHARS = 0x0080;

// Virtual keys.
constexpr uint16_t VK_LBUTTON = 0x01;
constexpr uint16_t VK_RBUTTON = 0x02;
constexpr uint16_t VK_MBUTTON = 0x04;
constexpr uint16_t VK_BACK = 0x08;
constexpr uint16_t VK_TAB = 0x09;
constexpr uint16_t VK_CLEAR = 0x0C;
constexpr uint16_t VK_RETURN = 0x0D;
constexpr uint16_t VK_SHIFT = 0x10;
constexpr uint16_t VK_CONTROL = 0x11;
// The Alt key. Letter and digit keys have no names here because their codes equal the ASCII
// capitals and digits, such as 0x41 for A.
constexpr uint16_t VK_MENU = 0x12;
constexpr uint16_t VK_PAUSE = 0x13;
constexpr uint16_t VK_CAPITAL = 0x14;
constexpr uint16_t VK_ESCAPE = 0x1B;
constexpr uint16_t VK_SPACE = 0x20;
// Page Up, with VK_NEXT being Page Down.
constexpr uint16_t VK_PRIOR = 0x21;
constexpr uint16_t VK_NEXT = 0x22;
constexpr uint16_t VK_END = 0x23;
constexpr uint16_t VK_HOME = 0x24;
constexpr uint16_t VK_LEFT = 0x25;
constexpr uint16_t VK_UP = 0x26;
constexpr uint16_t VK_RIGHT = 0x27;
constexpr uint16_t VK_DOWN = 0x28;
constexpr uint16_t VK_INSERT = 0x2D;
constexpr uint16_t VK_DELETE = 0x2E;
// The other keypad digits follow in order, so digit 5 is VK_NUMPAD0 + 5 = 0x65; 0x69 is the last
// before VK_MULTIPLY.
constexpr uint16_t VK_NUMPAD0 = 0x60;
constexpr uint16_t VK_MULTIPLY = 0x6A;
constexpr uint16_t VK_ADD = 0x6B;
constexpr uint16_t VK_SUBTRACT = 0x6D;
constexpr uint16_t VK_DECIMAL = 0x6E;
constexpr uint16_t VK_DIVIDE = 0x6F;
// Function keys are consecutive: key n is VK_F1 + n - 1, so F5 is 0x74.
constexpr uint16_t VK_F1 = 0x70;
constexpr uint16_t VK_F2 = 0x71;
constexpr uint16_t VK_F3 = 0x72;
constexpr uint16_t VK_F4 = 0x73;
constexpr uint16_t VK_F5 = 0x74;
constexpr uint16_t VK_F6 = 0x75;
constexpr uint16_t VK_F7 = 0x76;
constexpr uint16_t VK_F8 = 0x77;
constexpr uint16_t VK_F9 = 0x78;
constexpr uint16_t VK_F10 = 0x79;
constexpr uint16_t VK_F11 = 0x7A;
constexpr uint16_t VK_F12 = 0x7B;
