// The pictures of the program's named bitmap resources: grid indicators and
// title glyphs, button glyphs, the tab bar's scroll arrows and the
// generator's menu glyph. Each is drawn from a small character map: '.' is
// the background (the bottom-left pixel, so it draws transparent), the
// other letters are colours.

#include <map>
#include <string>
#include <vector>

#include "platform/ui/bitmap.h"

namespace {

using Art = std::vector<std::string>;

// Sizes the bitmap from the map and sets every pixel, background included. The width comes from
// row 0, so each further row must be at least that long; extra characters in a longer row are not
// drawn. An empty map gives an empty bitmap.
void Paint(TBitmap& b, const Art& art, TColor background) {
    const int h = static_cast<int>(art.size());
    const int w = h ? static_cast<int>(art[0].size()) : 0;
    b.SetSize(w, h);
    static const std::map<char, TColor> colours = {{'#', clBlack},  {'w', clWhite}, {'g', clGray},
                                                   {'s', clSilver}, {'r', clRed},   {'G', clGreen},
                                                   {'b', clBlue},   {'n', clNavy},  {'y', clYellow},
                                                   {'o', clOlive},  {'m', clMaroon}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // A character without an entry here, '.' among them, takes the background colour, so a
            // mistyped letter shows up as a hole and raises no error.
            auto it = colours.find(art[y][x]);
            b.Canvas()->SetPixels(x, y, it == colours.end() ? background : it->second);
        }
}

// Glyphs drawn on white, where the shape is black: combined by AND.
const Art kSdRight = {".......", "#......", "##.....", "###....", "####...", "#####..",
                      "####...", "###....", "##.....", "#......", "......."};
// Seven rows of eleven characters; the widest row is second from the top, so Flip turns the
// triangle to point up.
const Art kSdDown = {"...........", ".#########.", "..#######..", "...#####...",
                     "....###....", ".....#.....", "..........."};

// Reverses the characters of each row, so "#......" becomes "......#". It works on a copy, which
// leaves the shared constant as it was.
Art Mirror(const Art& a) {
    Art r = a;
    for (auto& line : r)
        line = std::string(line.rbegin(), line.rend());
    return r;
}
// Reverses the order of the rows and leaves each row as it is, so the first row becomes the last.
// The new last row then supplies the bottom-left pixel, so a map to be flipped needs '.' at the
// start of its first row as well.
Art Flip(const Art& a) {
    return Art(a.rbegin(), a.rend());
}

// Registered under two names below, so a change to this map alters both pictures.
const Art kArrow = {"..........", "..#.......", "..##......", "..###.....", "..####....",
                    "..###.....", "..##......", "..#.......", ".........."};
const Art kEdit = {"..........", ".....##...", "....#yy#..", "...#yy#...", "..#yy#....",
                   "..###.....", "..##......", "..........", ".........."};
// The bottom row holds part of the shape, but its first character is still '.', which keeps the
// bottom-left pixel in the background colour.
const Art kInsert = {"..........", "....#.....", ".#..#..#..", "..#.#.#...", "...###....",
                     ".#######..", "...###....", "..#.#.#...", ".#..#..#.."};
const Art kDot = {"..........", "..........", "..........", "....##....", "...####...",
                  "...####...", "....##....", "..........", ".........."};
// Six rows of nine characters, stored pointing up; the descending glyph is this map flipped.
const Art kAsc = {".........", "....#....", "...###...", "..#####..", ".#######.", "........."};
// The body is filled with 'w', which stays visible because the picture is registered on olive. On
// a white background these pixels would share the transparent colour. The rows and columns also
// matter to the two sorted variants, which overwrite fixed positions in copies of this map.
const Art kFilter = {"...........", ".#########.", "..#wwwww#..", "...#www#...", "....#w#....",
                     "....#w#....", "....#w#....", "....###....", "..........."};
const Art kBlob = {"............", ".##########.", ".#ssssssss#.", ".#s#s#s#ss#.",
                   ".#ssssssss#.", ".#s##s#s#s#.", ".##########.", "............"};
const Art kMemo = {"............", ".#########..", ".#wwwwwww#..", ".#w#####w#..",
                   ".#wwwwwww#..", ".#w####ww#..", ".#########..", "............"};
const Art kPict = {"............", ".##########.", ".#wwwwwyyw#.", ".#wwwwwyyw#.",
                   ".#wwGwwwww#.", ".#wGGGwwGw#.", ".##########.", "............"};
const Art kOle = {"............", "..#######...", ".#ggggggg#..", ".#g#g#g#g#..",
                  ".#ggggggg#..", "..#######...", "............", "............"};
const Art kTick = {"................", "................", "............G...", "...........GG...",
                   "..........GG....", ".........GG.....", "..G.....GG......", "..GG...GG.......",
                   "...GG.GG........", "....GGG.........", ".....G..........", "................",
                   "................", "................", "................", "................"};
const Art kCross = {"................", "................", "...rr......rr...", "....rr....rr....",
                    ".....rr..rr.....", "......rrrr......", ".......rr.......", "......rrrr......",
                    ".....rr..rr.....", "....rr....rr....", "...rr......rr...", "................",
                    "................", "................", "................", "................"};
// Sixteen by sixteen like the other button glyphs. The forward button is its mirror image, so the
// two stay symmetrical when this map is edited.
const Art kBack = {"................", "................", "......#.........", ".....##.........",
                   "....#b#########.", "...#bbbbbbbbbb#.", "..#bbbbbbbbbbb#.", "...#bbbbbbbbbb#.",
                   "....#b#########.", ".....##.........", "......#.........", "................",
                   "................", "................", "................", "................"};
const Art kTickPlus = {
    "................", ".............G..", "............GG..", "...........GG...",
    "..........GG....", "..G......GG.....", "..GG....GG......", "...GG..GG.......",
    "....GGGG........", ".....GG....#....", "...........#....", ".........#####..",
    "...........#....", "...........#....", "................", "................"};
const Art kPlus = {"................", "................", "................", "......###.......",
                   "......#G#.......", "......#G#.......", "...####G####....", "...#GGGGGGG#....",
                   "...####G####....", "......#G#.......", "......#G#.......", "......###.......",
                   "................", "................", "................", "................"};
const Art kMinus = {"................", "................", "................", "................",
                    "................", "................", "...#########....", "...#rrrrrrr#....",
                    "...#########....", "................", "................", "................",
                    "................", "................", "................", "................"};
const Art kMenu = {"............", "............", ".##########.", "............",
                   ".##########.", "............", ".##########.", "............",
                   "....####....", ".....##.....", "............", "............"};
// Three check boxes side by side: unticked, ticked, grayed.
const Art kCheckBoxes = {
    "#############.#############.#############", "#wwwwwwwwwww#.#wwwwwwwwwww#.#sssssssssss#",
    "#wwwwwwwwwww#.#wwwwwwwww#w#.#sssssssssss#", "#wwwwwwwwwww#.#wwwwwwww##w#.#sssssssssss#",
    "#wwwwwwwwwww#.#w#wwwww###w#.#sssssssssss#", "#wwwwwwwwwww#.#w##www###ww#.#sssssssssss#",
    "#wwwwwwwwwww#.#w###w###www#.#s#########s#", "#wwwwwwwwwww#.#ww#####wwww#.#sssssssssss#",
    "#wwwwwwwwwww#.#www###wwwww#.#sssssssssss#", "#wwwwwwwwwww#.#wwww#wwwwww#.#sssssssssss#",
    "#wwwwwwwwwww#.#wwwwwwwwwww#.#sssssssssss#", "#wwwwwwwwwww#.#wwwwwwwwwww#.#sssssssssss#",
    "#############.#############.#############"};

}  // namespace

// Reached through EnsureBuiltInResources on the first lookup. The maps above are objects built
// during static initialization, so that first lookup has to come after it; otherwise the maps
// could still be empty here, and the indexing of the filter copies would go out of range.
void RegisterBuiltInBitmaps() {
    auto reg = [](const char* name, Art art, TColor background) {
        // The closure holds its own copy of the map, so the local variants below may go out of
        // scope while their painters stay registered.
        RegisterBitmapResource(name, [art, background](TBitmap& b) { Paint(b, art, background); });
    };
    // These four use white as background and black as shape, the form that combining by AND needs:
    // white leaves the target as it is and black covers it.
    reg("SDRIGHT", kSdRight, clWhite);
    reg("SDLEFT", Mirror(kSdRight), clWhite);
    reg("SDDOWN", kSdDown, clWhite);
    reg("SDUP", Flip(kSdDown), clWhite);
    // From here on the background is olive, which leaves white free for the insides of the
    // pictures. The letter 'o' gives the same olive, so a pixel drawn with it would vanish
    // together with the background.
    reg("KWM_DBGARROW", kArrow, clOlive);
    reg("KWM_DBGEDIT", kEdit, clOlive);
    reg("KWM_DBGINSERT", kInsert, clOlive);
    reg("KWM_MSDOT", kDot, clOlive);
    reg("KWM_MSARROW", kArrow, clOlive);
    reg("KWM_ARROWASC", kAsc, clOlive);
    reg("KWM_ARROWDESC", Flip(kAsc), clOlive);
    reg("KWM_FILTER", kFilter, clOlive);
    // Both variants start as full copies of the plain filter glyph and differ from it by two red
    // pixels each.
    Art filterAsc = kFilter, filterDesc = kFilter;
    // Column 9 of row 1 is the right end of the rim and in row 2 it is background, so the red mark
    // sits at the upper right.
    filterAsc[1][9] = filterAsc[2][9] = 'r';
    // Here both positions are background beside the stem, so the mark sits at the lower right and
    // the funnel is unchanged.
    filterDesc[6][9] = filterDesc[7][9] = 'r';
    reg("KWM_FILTERASC", filterAsc, clOlive);
    reg("KWM_FILTERDESC", filterDesc, clOlive);
    reg("KWM_BLOB", kBlob, clOlive);
    reg("KWM_MEMO", kMemo, clOlive);
    reg("KWM_PICT", kPict, clOlive);
    reg("KWM_OLE", kOle, clOlive);
    // The strip is 41 wide: three boxes of 13 and two gap columns, with the boxes starting at
    // columns 0, 14 and 28. Its bottom-left pixel is a black border pixel, so the automatic
    // transparent colour would be black; the olive of the gaps has to be named explicitly to be
    // masked out.
    reg("KWM_MSCHECKBOX", kCheckBoxes, clOlive);
    reg("DBBPOST", kTick, clOlive);
    reg("DBBCANCEL", kCross, clOlive);
    reg("PGBBACK", kBack, clOlive);
    reg("PGBFORWARD", Mirror(kBack), clOlive);
    reg("PGBTICKPLUS", kTickPlus, clOlive);
    reg("DBBINSERT", kPlus, clOlive);
    reg("DBBDELETE", kMinus, clOlive);
    reg("QGMENU", kMenu, clOlive);
}
