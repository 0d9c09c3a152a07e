// The colour table, the two palettes and the colour parsers.
//
// Kycolornames is sorted by its names lowered (digits before letters), which
// is the order the caseless binary search below expects.
#include "core/color_names.h"

#include "core/cstring.h"
#include "core/eval_context.h"
#include "core/geometry.h"
#include "core/memory.h"
#include "core/number_text.h"
#include "core/seam.h"
#include "core/screen.h"
#include "platform/host/charclass.h"

// Turns colour text into 16-bit red, green and blue, and answers screen queries about colours. A
// list is cut into lines, and each filled line is tried first as numbers, either one palette
// number or three components, then as "#" hex digits or a name found by binary search in this
// table. Tables and pixels hold 8 bits a component, widened by 257 on the way out. The search
// relies on the order of the rows, so a new name must go in at its sorted place and be counted in
// kKyColorNameCount.
const KyColorName Kycolornames[kKyColorNameCount] = {
    {"AliceBlue", 239, 247, 255},
    {"AntiqueWhite", 249, 232, 210},
    {"AntiqueWhite1", 254, 237, 214},
    {"AntiqueWhite2", 238, 223, 204},
    {"AntiqueWhite3", 205, 192, 176},
    {"AntiqueWhite4", 129, 116, 104},
    {"Aquamarine", 67, 183, 186},
    {"Aquamarine1", 127, 255, 212},
    {"Aquamarine2", 118, 238, 198},
    {"Aquamarine3", 102, 205, 170},
    {"Aquamarine4", 69, 139, 116},
    {"Azure", 239, 255, 255},
    {"Azure1", 240, 255, 255},
    {"Azure2", 224, 238, 238},
    {"Azure3", 193, 205, 205},
    {"Azure4", 131, 139, 139},
    {"Beige", 245, 243, 215},
    {"Bisque", 255, 228, 196},
    {"Bisque1", 255, 228, 196},
    {"Bisque2", 238, 213, 183},
    {"Bisque3", 205, 183, 158},
    {"Bisque4", 139, 125, 107},
    {"Black", 0, 0, 0},
    {"BlanchedAlmond", 254, 232, 198},
    {"Blue", 0, 0, 255},
    {"Blue1", 0, 0, 255},
    {"Blue2", 0, 0, 238},
    {"Blue3", 0, 0, 205},
    {"Blue4", 0, 0, 139},
    {"BlueViolet", 138, 43, 226},
    {"Brown", 152, 5, 23},
    {"Brown1", 255, 64, 64},
    {"Brown2", 238, 59, 59},
    {"Brown3", 205, 51, 51},
    {"Brown4", 139, 35, 35},
    {"Burlywood", 216, 175, 121},
    {"Burlywood1", 255, 211, 155},
    {"Burlywood2", 238, 197, 145},
    {"Burlywood3", 205, 170, 125},
    {"Burlywood4", 139, 115, 85},
    {"CadetBlue", 87, 134, 147},
    {"CadetBlue1", 152, 245, 255},
    {"CadetBlue2", 142, 229, 238},
    {"CadetBlue3", 122, 197, 205},
    {"CadetBlue4", 83, 134, 139},
    {"Chartreuse", 127, 255, 0},
    {"Chartreuse1", 127, 255, 0},
    {"Chartreuse2", 118, 238, 0},
    {"Chartreuse3", 102, 205, 0},
    {"Chartreuse4", 69, 139, 0},
    {"Chocolate", 200, 90, 23},
    {"Chocolate1", 255, 127, 36},
    {"Chocolate2", 238, 118, 33},
    {"Chocolate3", 205, 102, 29},
    {"Chocolate4", 139, 69, 19},
    {"Coral", 247, 101, 65},
    {"Coral1", 255, 114, 86},
    {"Coral2", 238, 106, 80},
    {"Coral3", 205, 91, 69},
    {"Coral4", 139, 62, 47},
    {"CornflowerBlue", 100, 149, 237},
    {"CornSilk", 255, 247, 215},
    {"CornSilk1", 255, 248, 220},
    {"CornSilk2", 238, 232, 205},
    {"CornSilk3", 205, 200, 177},
    {"CornSilk4", 139, 136, 120},
    {"Cyan", 0, 255, 255},
    {"Cyan1", 0, 255, 255},
    {"Cyan2", 0, 238, 238},
    {"Cyan3", 0, 205, 205},
    {"Cyan4", 0, 139, 139},
    {"DarkBlue", 0, 0, 139},
    {"DarkCyan", 0, 139, 139},
    {"DarkGoldenrod", 175, 120, 23},
    {"DarkGoldenrod1", 255, 185, 15},
    {"DarkGoldenrod2", 238, 173, 14},
    {"DarkGoldenrod3", 205, 149, 12},
    {"DarkGoldenrod4", 139, 101, 8},
    {"DarkGray", 169, 169, 169},
    {"DarkGreen", 0, 100, 0},
    {"DarkKhaki", 183, 173, 89},
    {"DarkMagenta", 139, 0, 139},
    {"DarkOliveGreen", 74, 65, 23},
    {"DarkOliveGreen1", 202, 255, 112},
    {"DarkOliveGreen2", 188, 238, 104},
    {"DarkOliveGreen3", 162, 205, 90},
    {"DarkOliveGreen4", 110, 139, 61},
    {"DarkOrange", 248, 128, 23},
    {"DarkOrange1", 255, 127, 0},
    {"DarkOrange2", 238, 118, 0},
    {"DarkOrange3", 205, 102, 0},
    {"DarkOrange4", 139, 69, 0},
    {"DarkOrchid", 125, 27, 126},
    {"DarkOrchid1", 191, 62, 255},
    {"DarkOrchid2", 178, 58, 238},
    {"DarkOrchid3", 154, 50, 205},
    {"DarkOrchid4", 104, 34, 139},
    {"DarkRed", 139, 0, 0},
    {"DarkSalmon", 225, 139, 107},
    {"DarkSeaGreen", 139, 179, 129},
    {"DarkSeaGreen1", 193, 255, 193},
    {"DarkSeaGreen2", 180, 238, 180},
    {"DarkSeaGreen3", 155, 205, 155},
    {"DarkSeaGreen4", 105, 139, 105},
    {"DarkSlateBlue", 43, 56, 86},
    {"DarkSlateGray", 37, 56, 60},
    {"DarkSlateGray1", 151, 255, 255},
    {"DarkSlateGray2", 141, 238, 238},
    {"DarkSlateGray3", 121, 205, 205},
    {"DarkSlateGray4", 82, 139, 139},
    {"DarkTurquoise", 59, 156, 156},
    {"DarkViolet", 132, 45, 206},
    {"DeepPink", 245, 40, 135},
    {"DeepPink1", 255, 20, 147},
    {"DeepPink2", 238, 18, 137},
    {"DeepPink3", 205, 16, 118},
    {"DeepPink4", 139, 10, 80},
    {"DeepSkyBlue", 0, 191, 255},
    {"DeepSkyBlue1", 0, 191, 255},
    {"DeepSkyBlue2", 0, 178, 238},
    {"DeepSkyBlue3", 0, 154, 205},
    {"DeepSkyBlue4", 0, 104, 139},
    {"DimGray", 70, 62, 65},
    {"DodgerBlue", 21, 137, 255},
    {"DodgerBlue1", 30, 144, 255},
    {"DodgerBlue2", 28, 134, 238},
    {"DodgerBlue3", 24, 116, 205},
    {"DodgerBlue4", 16, 78, 139},
    {"Firebrick", 128, 5, 23},
    {"Firebrick1", 255, 48, 48},
    {"Firebrick2", 238, 44, 44},
    {"Firebrick3", 205, 38, 38},
    {"Firebrick4", 139, 26, 26},
    {"FloralWhite", 255, 249, 238},
    {"ForestGreen", 34, 139, 34},
    {"Gainsboro", 216, 217, 215},
    {"GhostWhite", 247, 247, 255},
    {"Gold", 212, 160, 23},
    {"Gold1", 255, 215, 0},
    {"Gold2", 238, 201, 0},
    {"Gold3", 205, 173, 0},
    {"Gold4", 139, 117, 0},
    {"Goldenrod", 218, 165, 32},
    {"Goldenrod1", 255, 193, 37},
    {"Goldenrod2", 238, 180, 34},
    {"Goldenrod3", 205, 155, 29},
    {"Goldenrod4", 139, 105, 20},
    {"Gray", 190, 190, 190},
    {"Gray0", 0, 0, 0},
    {"Gray1", 3, 3, 3},
    {"Gray10", 26, 26, 26},
    {"Gray100", 255, 255, 255},
    {"Gray11", 28, 28, 28},
    {"Gray12", 31, 31, 31},
    {"Gray13", 33, 33, 33},
    {"Gray14", 36, 36, 36},
    {"Gray15", 38, 38, 38},
    {"Gray16", 41, 41, 41},
    {"Gray17", 43, 43, 43},
    {"Gray18", 46, 46, 46},
    {"Gray19", 48, 48, 48},
    {"Gray2", 5, 5, 5},
    {"Gray20", 51, 51, 51},
    {"Gray21", 54, 54, 54},
    {"Gray22", 56, 56, 56},
    {"Gray23", 59, 59, 59},
    {"Gray24", 61, 61, 61},
    {"Gray25", 64, 64, 64},
    {"Gray26", 66, 66, 66},
    {"Gray27", 69, 69, 69},
    {"Gray28", 71, 71, 71},
    {"Gray29", 74, 74, 74},
    {"Gray3", 8, 8, 8},
    {"Gray30", 77, 77, 77},
    {"Gray31", 79, 79, 79},
    {"Gray32", 82, 82, 82},
    {"Gray33", 84, 84, 84},
    {"Gray34", 87, 87, 87},
    {"Gray35", 89, 89, 89},
    {"Gray36", 92, 92, 92},
    {"Gray37", 94, 94, 94},
    {"Gray38", 97, 97, 97},
    {"Gray39", 99, 99, 99},
    {"Gray4", 10, 10, 10},
    {"Gray40", 102, 102, 102},
    {"Gray41", 105, 105, 105},
    {"Gray42", 107, 107, 107},
    {"Gray43", 110, 110, 110},
    {"Gray44", 112, 112, 112},
    {"Gray45", 115, 115, 115},
    {"Gray46", 117, 117, 117},
    {"Gray47", 120, 120, 120},
    {"Gray48", 122, 122, 122},
    {"Gray49", 125, 125, 125},
    {"Gray5", 13, 13, 13},
    {"Gray50", 127, 127, 127},
    {"Gray51", 130, 130, 130},
    {"Gray52", 133, 133, 133},
    {"Gray53", 135, 135, 135},
    {"Gray54", 138, 138, 138},
    {"Gray55", 140, 140, 140},
    {"Gray56", 143, 143, 143},
    {"Gray57", 145, 145, 145},
    {"Gray58", 148, 148, 148},
    {"Gray59", 150, 150, 150},
    {"Gray6", 15, 15, 15},
    {"Gray60", 153, 153, 153},
    {"Gray61", 156, 156, 156},
    {"Gray62", 158, 158, 158},
    {"Gray63", 161, 161, 161},
    {"Gray64", 163, 163, 163},
    {"Gray65", 166, 166, 166},
    {"Gray66", 168, 168, 168},
    {"Gray67", 171, 171, 171},
    {"Gray68", 173, 173, 173},
    {"Gray69", 176, 176, 176},
    {"Gray7", 18, 18, 18},
    {"Gray70", 179, 179, 179},
    {"Gray71", 181, 181, 181},
    {"Gray72", 184, 184, 184},
    {"Gray73", 186, 186, 186},
    {"Gray74", 189, 189, 189},
    {"Gray75", 191, 191, 191},
    {"Gray76", 194, 194, 194},
    {"Gray77", 196, 196, 196},
    {"Gray78", 199, 199, 199},
    {"Gray79", 201, 201, 201},
    {"Gray8", 20, 20, 20},
    {"Gray80", 204, 204, 204},
    {"Gray81", 207, 207, 207},
    {"Gray82", 209, 209, 209},
    {"Gray83", 212, 212, 212},
    {"Gray84", 214, 214, 214},
    {"Gray85", 217, 217, 217},
    {"Gray86", 219, 219, 219},
    {"Gray87", 222, 222, 222},
    {"Gray88", 224, 224, 224},
    {"Gray89", 227, 227, 227},
    {"Gray9", 23, 23, 23},
    {"Gray90", 229, 229, 229},
    {"Gray91", 232, 232, 232},
    {"Gray92", 235, 235, 235},
    {"Gray93", 237, 237, 237},
    {"Gray94", 240, 240, 240},
    {"Gray95", 242, 242, 242},
    {"Gray96", 245, 245, 245},
    {"Gray97", 247, 247, 247},
    {"Gray98", 250, 250, 250},
    {"Gray99", 252, 252, 252},
    {"Green", 0, 255, 0},
    {"Green1", 0, 255, 0},
    {"Green2", 0, 238, 0},
    {"Green3", 0, 205, 0},
    {"Green4", 0, 139, 0},
    {"GreenYellow", 173, 255, 47},
    {"Honeydew", 240, 254, 238},
    {"Honeydew1", 240, 255, 240},
    {"Honeydew2", 224, 238, 224},
    {"Honeydew3", 193, 205, 193},
    {"Honeydew4", 131, 139, 131},
    {"HotPink", 246, 96, 171},
    {"HotPink1", 255, 110, 180},
    {"HotPink2", 238, 106, 167},
    {"HotPink3", 205, 96, 144},
    {"HotPink4", 139, 58, 98},
    {"IndianRed", 205, 92, 92},
    {"IndianRed1", 255, 106, 106},
    {"IndianRed2", 238, 99, 99},
    {"IndianRed3", 205, 85, 85},
    {"IndianRed4", 139, 58, 58},
    {"Ivory", 255, 255, 238},
    {"Ivory1", 255, 255, 240},
    {"Ivory2", 238, 238, 224},
    {"Ivory3", 205, 205, 193},
    {"Ivory4", 139, 139, 131},
    {"Khaki", 173, 169, 110},
    {"Khaki1", 255, 246, 143},
    {"Khaki2", 238, 230, 133},
    {"Khaki3", 205, 198, 115},
    {"Khaki4", 139, 134, 78},
    {"Lavender", 227, 228, 250},
    {"LavenderBlush", 253, 238, 244},
    {"LavenderBlush1", 255, 240, 245},
    {"LavenderBlush2", 238, 224, 229},
    {"LavenderBlush3", 205, 193, 197},
    {"LavenderBlush4", 139, 131, 134},
    {"LawnGreen", 124, 252, 0},
    {"LemonChiffon", 255, 248, 198},
    {"LemonChiffon1", 255, 250, 205},
    {"LemonChiffon2", 238, 233, 191},
    {"LemonChiffon3", 205, 201, 165},
    {"LemonChiffon4", 139, 137, 112},
    {"LightBlue", 173, 216, 230},
    {"LightBlue1", 191, 239, 255},
    {"LightBlue2", 178, 223, 238},
    {"LightBlue3", 154, 192, 205},
    {"LightBlue4", 104, 131, 139},
    {"LightCoral", 231, 116, 113},
    {"LightCyan", 224, 255, 255},
    {"LightCyan1", 224, 255, 255},
    {"LightCyan2", 209, 238, 238},
    {"LightCyan3", 180, 205, 205},
    {"LightCyan4", 122, 139, 139},
    {"LightGoldenrod", 236, 216, 114},
    {"LightGoldenrod1", 255, 236, 139},
    {"LightGoldenrod2", 238, 220, 130},
    {"LightGoldenrod3", 205, 190, 112},
    {"LightGoldenrod4", 139, 129, 76},
    {"LightGoldenrodYellow", 250, 248, 204},
    {"LightGray", 160, 159, 157},
    {"LightGreen", 144, 238, 144},
    {"LightPink", 250, 175, 186},
    {"LightPink1", 255, 174, 185},
    {"LightPink2", 238, 162, 173},
    {"LightPink3", 205, 140, 149},
    {"LightPink4", 139, 95, 101},
    {"LightSalmon", 249, 150, 107},
    {"LightSalmon1", 255, 160, 122},
    {"LightSalmon2", 238, 149, 114},
    {"LightSalmon3", 205, 129, 98},
    {"LightSalmon4", 139, 87, 66},
    {"LightSeaGreen", 32, 178, 170},
    {"LightSkyBlue", 130, 202, 250},
    {"LightSkyBlue1", 176, 226, 255},
    {"LightSkyBlue2", 164, 211, 238},
    {"LightSkyBlue3", 141, 182, 205},
    {"LightSkyBlue4", 96, 123, 139},
    {"LightSlateBlue", 115, 106, 255},
    {"LightSlateGray", 109, 123, 141},
    {"LightSteelBlue", 114, 143, 206},
    {"LightSteelBlue1", 202, 225, 255},
    {"LightSteelBlue2", 188, 210, 238},
    {"LightSteelBlue3", 162, 181, 205},
    {"LightSteelBlue4", 110, 123, 139},
    {"LightYellow", 255, 254, 220},
    {"LightYellow1", 255, 255, 224},
    {"LightYellow2", 238, 238, 209},
    {"LightYellow3", 205, 205, 180},
    {"LightYellow4", 139, 139, 122},
    {"LimeGreen", 50, 205, 50},
    {"Linen", 249, 238, 226},
    {"Magenta", 244, 62, 255},
    {"Magenta1", 255, 0, 255},
    {"Magenta2", 238, 0, 238},
    {"Magenta3", 205, 0, 205},
    {"Magenta4", 139, 0, 139},
    {"Maroon", 129, 5, 65},
    {"Maroon1", 255, 52, 179},
    {"Maroon2", 238, 48, 167},
    {"Maroon3", 205, 41, 144},
    {"Maroon4", 139, 28, 98},
    {"MediumAquamarine", 102, 205, 170},
    {"MediumBlue", 0, 0, 205},
    {"MediumForestGreen", 52, 114, 53},
    {"MediumGoldenrod", 204, 185, 84},
    {"MediumOrchid", 176, 72, 181},
    {"MediumOrchid1", 224, 102, 255},
    {"MediumOrchid2", 209, 95, 238},
    {"MediumOrchid3", 180, 82, 205},
    {"MediumOrchid4", 122, 55, 139},
    {"MediumPurple", 132, 103, 215},
    {"MediumPurple1", 171, 130, 255},
    {"MediumPurple2", 159, 121, 238},
    {"MediumPurple3", 137, 104, 205},
    {"MediumPurple4", 93, 71, 139},
    {"MediumSeaGreen", 48, 103, 84},
    {"MediumSlateBlue", 123, 104, 238},
    {"MediumSpringGreen", 0, 250, 154},
    {"MediumTurquoise", 72, 204, 205},
    {"MediumVioletRed", 199, 21, 133},
    {"MidnightBlue", 21, 27, 84},
    {"MintCream", 245, 255, 249},
    {"MistyRose", 253, 225, 221},
    {"MistyRose1", 255, 228, 225},
    {"MistyRose2", 238, 213, 210},
    {"MistyRose3", 205, 183, 181},
    {"MistyRose4", 139, 125, 123},
    {"Moccasin", 253, 224, 172},
    {"NavajoWhite", 253, 218, 163},
    {"NavajoWhite1", 255, 222, 173},
    {"NavajoWhite2", 238, 207, 161},
    {"NavajoWhite3", 205, 179, 139},
    {"NavajoWhite4", 139, 121, 94},
    {"Navy", 0, 0, 128},
    {"NavyBlue", 0, 0, 128},
    {"OldLace", 252, 243, 226},
    {"OliveDrab", 101, 128, 23},
    {"OliveDrab1", 192, 255, 62},
    {"OliveDrab2", 179, 238, 58},
    {"OliveDrab3", 154, 205, 50},
    {"OliveDrab4", 105, 139, 34},
    {"Orange", 248, 122, 23},
    {"Orange1", 255, 165, 0},
    {"Orange2", 238, 154, 0},
    {"Orange3", 205, 133, 0},
    {"Orange4", 139, 90, 0},
    {"OrangeRed", 246, 56, 23},
    {"OrangeRed1", 255, 69, 0},
    {"OrangeRed2", 238, 64, 0},
    {"OrangeRed3", 205, 55, 0},
    {"OrangeRed4", 139, 37, 0},
    {"Orchid", 218, 112, 214},
    {"Orchid1", 255, 131, 250},
    {"Orchid2", 238, 122, 233},
    {"Orchid3", 205, 105, 201},
    {"Orchid4", 139, 71, 137},
    {"PaleGoldenrod", 237, 228, 158},
    {"PaleGreen", 121, 216, 103},
    {"PaleGreen1", 154, 255, 154},
    {"PaleGreen2", 144, 238, 144},
    {"PaleGreen3", 124, 205, 124},
    {"PaleGreen4", 84, 139, 84},
    {"PaleTurquoise", 174, 235, 236},
    {"PaleTurquoise1", 187, 255, 255},
    {"PaleTurquoise2", 174, 238, 238},
    {"PaleTurquoise3", 150, 205, 205},
    {"PaleTurquoise4", 102, 139, 139},
    {"PaleVioletRed", 209, 101, 135},
    {"PaleVioletRed1", 255, 130, 171},
    {"PaleVioletRed2", 238, 121, 159},
    {"PaleVioletRed3", 205, 104, 137},
    {"PaleVioletRed4", 139, 71, 93},
    {"PapayaWhip", 254, 236, 207},
    {"PeachPuff", 252, 213, 176},
    {"PeachPuff1", 255, 218, 185},
    {"PeachPuff2", 238, 203, 173},
    {"PeachPuff3", 205, 175, 149},
    {"PeachPuff4", 139, 119, 101},
    {"Peru", 197, 119, 38},
    {"Pink", 250, 175, 190},
    {"Pink1", 255, 181, 197},
    {"Pink2", 238, 169, 184},
    {"Pink3", 205, 145, 158},
    {"Pink4", 139, 99, 108},
    {"Plum", 185, 59, 143},
    {"Plum1", 255, 187, 255},
    {"Plum2", 238, 174, 238},
    {"Plum3", 205, 150, 205},
    {"Plum4", 139, 102, 139},
    {"PowderBlue", 173, 220, 227},
    {"Purple", 142, 53, 239},
    {"Purple1", 155, 48, 255},
    {"Purple2", 145, 44, 238},
    {"Purple3", 125, 38, 205},
    {"Purple4", 85, 26, 139},
    {"Red", 255, 0, 0},
    {"Red1", 255, 0, 0},
    {"Red2", 238, 0, 0},
    {"Red3", 205, 0, 0},
    {"Red4", 139, 0, 0},
    {"RosyBrown", 179, 132, 129},
    {"RosyBrown1", 255, 193, 193},
    {"RosyBrown2", 238, 180, 180},
    {"RosyBrown3", 205, 155, 155},
    {"RosyBrown4", 139, 105, 105},
    {"RoyalBlue", 43, 96, 222},
    {"RoyalBlue1", 72, 118, 255},
    {"RoyalBlue2", 67, 110, 238},
    {"RoyalBlue3", 58, 95, 205},
    {"RoyalBlue4", 39, 64, 139},
    {"SaddleBrown", 126, 49, 23},
    {"Salmon", 225, 139, 107},
    {"Salmon1", 255, 140, 105},
    {"Salmon2", 238, 130, 98},
    {"Salmon3", 205, 112, 84},
    {"Salmon4", 139, 76, 57},
    {"SandyBrown", 238, 154, 77},
    {"SeaGreen", 46, 139, 87},
    {"SeaGreen1", 84, 255, 159},
    {"SeaGreen2", 78, 238, 148},
    {"SeaGreen3", 67, 205, 128},
    {"SeaGreen4", 46, 139, 87},
    {"Seashell", 254, 243, 235},
    {"Seashell1", 255, 245, 238},
    {"Seashell2", 238, 229, 222},
    {"Seashell3", 205, 197, 191},
    {"Seashell4", 139, 134, 130},
    {"Sienna", 160, 82, 45},
    {"Sienna1", 255, 130, 71},
    {"Sienna2", 238, 121, 66},
    {"Sienna3", 205, 104, 57},
    {"Sienna4", 139, 71, 38},
    {"SkyBlue", 102, 152, 255},
    {"SkyBlue1", 135, 206, 255},
    {"SkyBlue2", 126, 192, 238},
    {"SkyBlue3", 108, 166, 205},
    {"SkyBlue4", 74, 112, 139},
    {"SlateBlue", 106, 90, 205},
    {"SlateBlue1", 131, 111, 255},
    {"SlateBlue2", 122, 103, 238},
    {"SlateBlue3", 105, 89, 205},
    {"SlateBlue4", 71, 60, 139},
    {"SlateGray", 101, 115, 131},
    {"SlateGray1", 198, 226, 255},
    {"SlateGray2", 185, 211, 238},
    {"SlateGray3", 159, 182, 205},
    {"SlateGray4", 108, 123, 139},
    {"Snow", 255, 249, 250},
    {"Snow1", 255, 250, 250},
    {"Snow2", 238, 233, 233},
    {"Snow3", 205, 201, 201},
    {"Snow4", 139, 137, 137},
    {"SpringGreen", 0, 255, 127},
    {"SpringGreen1", 0, 255, 127},
    {"SpringGreen2", 0, 238, 118},
    {"SpringGreen3", 0, 205, 102},
    {"SpringGreen4", 0, 139, 69},
    {"SteelBlue", 70, 130, 180},
    {"SteelBlue1", 99, 184, 255},
    {"SteelBlue2", 92, 172, 238},
    {"SteelBlue3", 79, 148, 205},
    {"SteelBlue4", 54, 100, 139},
    {"Tan", 210, 180, 140},
    {"Tan1", 255, 165, 79},
    {"Tan2", 238, 154, 73},
    {"Tan3", 205, 133, 63},
    {"Tan4", 139, 90, 43},
    {"Thistle", 210, 185, 211},
    {"Thistle1", 255, 225, 255},
    {"Thistle2", 238, 210, 238},
    {"Thistle3", 205, 181, 205},
    {"Thistle4", 139, 123, 139},
    {"Tomato", 247, 84, 49},
    {"Tomato1", 255, 99, 71},
    {"Tomato2", 238, 92, 66},
    {"Tomato3", 205, 79, 57},
    {"Tomato4", 139, 54, 38},
    {"Transparent", 21, 5, 23},
    {"Turquoise", 64, 224, 208},
    {"Turquoise1", 0, 245, 255},
    {"Turquoise2", 0, 229, 238},
    {"Turquoise3", 0, 197, 205},
    {"Turquoise4", 0, 134, 139},
    {"Violet", 141, 56, 201},
    {"VioletRed", 208, 32, 144},
    {"VioletRed1", 255, 62, 150},
    {"VioletRed2", 238, 58, 140},
    {"VioletRed3", 205, 50, 120},
    {"VioletRed4", 139, 34, 82},
    {"Wheat", 243, 218, 169},
    {"Wheat1", 255, 231, 186},
    {"Wheat2", 238, 216, 174},
    {"Wheat3", 205, 186, 150},
    {"Wheat4", 139, 126, 102},
    {"White", 255, 255, 255},
    {"WhiteSmoke", 244, 244, 243},
    {"Yellow", 255, 255, 0},
    {"Yellow1", 255, 255, 0},
    {"Yellow2", 238, 238, 0},
    {"Yellow3", 205, 205, 0},
    {"Yellow4", 139, 139, 0},
    {"YellowGreen", 154, 205, 50},
};

// The cube of 255, 204, 153, 102, 51 and 0 without black, red slowest; the
// ramps of red, green, blue and grey; black.
const uint32_t Kynumberedpalette[256] = {
    0xFFFFFF, 0xFFFFCC, 0xFFFF99, 0xFFFF66, 0xFFFF33, 0xFFFF00, 0xFFCCFF, 0xFFCCCC,
    0xFFCC99, 0xFFCC66, 0xFFCC33, 0xFFCC00, 0xFF99FF, 0xFF99CC, 0xFF9999, 0xFF9966,
    0xFF9933, 0xFF9900, 0xFF66FF, 0xFF66CC, 0xFF6699, 0xFF6666, 0xFF6633, 0xFF6600,
    0xFF33FF, 0xFF33CC, 0xFF3399, 0xFF3366, 0xFF3333, 0xFF3300, 0xFF00FF, 0xFF00CC,
    0xFF0099, 0xFF0066, 0xFF0033, 0xFF0000, 0xCCFFFF, 0xCCFFCC, 0xCCFF99, 0xCCFF66,
    0xCCFF33, 0xCCFF00, 0xCCCCFF, 0xCCCCCC, 0xCCCC99, 0xCCCC66, 0xCCCC33, 0xCCCC00,
    0xCC99FF, 0xCC99CC, 0xCC9999, 0xCC9966, 0xCC9933, 0xCC9900, 0xCC66FF, 0xCC66CC,
    0xCC6699, 0xCC6666, 0xCC6633, 0xCC6600, 0xCC33FF, 0xCC33CC, 0xCC3399, 0xCC3366,
    0xCC3333, 0xCC3300, 0xCC00FF, 0xCC00CC, 0xCC0099, 0xCC0066, 0xCC0033, 0xCC0000,
    0x99FFFF, 0x99FFCC, 0x99FF99, 0x99FF66, 0x99FF33, 0x99FF00, 0x99CCFF, 0x99CCCC,
    0x99CC99, 0x99CC66, 0x99CC33, 0x99CC00, 0x9999FF, 0x9999CC, 0x999999, 0x999966,
    0x999933, 0x999900, 0x9966FF, 0x9966CC, 0x996699, 0x996666, 0x996633, 0x996600,
    0x9933FF, 0x9933CC, 0x993399, 0x993366, 0x993333, 0x993300, 0x9900FF, 0x9900CC,
    0x990099, 0x990066, 0x990033, 0x990000, 0x66FFFF, 0x66FFCC, 0x66FF99, 0x66FF66,
    0x66FF33, 0x66FF00, 0x66CCFF, 0x66CCCC, 0x66CC99, 0x66CC66, 0x66CC33, 0x66CC00,
    0x6699FF, 0x6699CC, 0x669999, 0x669966, 0x669933, 0x669900, 0x6666FF, 0x6666CC,
    0x666699, 0x666666, 0x666633, 0x666600, 0x6633FF, 0x6633CC, 0x663399, 0x663366,
    0x663333, 0x663300, 0x6600FF, 0x6600CC, 0x660099, 0x660066, 0x660033, 0x660000,
    0x33FFFF, 0x33FFCC, 0x33FF99, 0x33FF66, 0x33FF33, 0x33FF00, 0x33CCFF, 0x33CCCC,
    0x33CC99, 0x33CC66, 0x33CC33, 0x33CC00, 0x3399FF, 0x3399CC, 0x339999, 0x339966,
    0x339933, 0x339900, 0x3366FF, 0x3366CC, 0x336699, 0x336666, 0x336633, 0x336600,
    0x3333FF, 0x3333CC, 0x333399, 0x333366, 0x333333, 0x333300, 0x3300FF, 0x3300CC,
    0x330099, 0x330066, 0x330033, 0x330000, 0x00FFFF, 0x00FFCC, 0x00FF99, 0x00FF66,
    0x00FF33, 0x00FF00, 0x00CCFF, 0x00CCCC, 0x00CC99, 0x00CC66, 0x00CC33, 0x00CC00,
    0x0099FF, 0x0099CC, 0x009999, 0x009966, 0x009933, 0x009900, 0x0066FF, 0x0066CC,
    0x006699, 0x006666, 0x006633, 0x006600, 0x0033FF, 0x0033CC, 0x003399, 0x003366,
    0x003333, 0x003300, 0x0000FF, 0x0000CC, 0x000099, 0x000066, 0x000033, 0xEE0000,
    0xDD0000, 0xBB0000, 0xAA0000, 0x880000, 0x770000, 0x550000, 0x440000, 0x220000,
    0x110000, 0x00EE00, 0x00DD00, 0x00BB00, 0x00AA00, 0x008800, 0x007700, 0x005500,
    0x004400, 0x002200, 0x001100, 0x0000EE, 0x0000DD, 0x0000BB, 0x0000AA, 0x000088,
    0x000077, 0x000055, 0x000044, 0x000022, 0x000011, 0xEEEEEE, 0xDDDDDD, 0xBBBBBB,
    0xAAAAAA, 0x888888, 0x777777, 0x555555, 0x444444, 0x222222, 0x111111, 0x000000,
};

// The ten low static colours, the cube of 0, 51, 102, 153, 204 and 255 with
// red slowest, a grey ramp, the ten high static colours.
const uint32_t Kystandardpalette[256] = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0xC0DCC0, 0xA6CAF0, 0x000000, 0x000033, 0x000066, 0x000099, 0x0000CC, 0x0000FF,
    0x003300, 0x003333, 0x003366, 0x003399, 0x0033CC, 0x0033FF, 0x006600, 0x006633,
    0x006666, 0x006699, 0x0066CC, 0x0066FF, 0x009900, 0x009933, 0x009966, 0x009999,
    0x0099CC, 0x0099FF, 0x00CC00, 0x00CC33, 0x00CC66, 0x00CC99, 0x00CCCC, 0x00CCFF,
    0x00FF00, 0x00FF33, 0x00FF66, 0x00FF99, 0x00FFCC, 0x00FFFF, 0x330000, 0x330033,
    0x330066, 0x330099, 0x3300CC, 0x3300FF, 0x333300, 0x333333, 0x333366, 0x333399,
    0x3333CC, 0x3333FF, 0x336600, 0x336633, 0x336666, 0x336699, 0x3366CC, 0x3366FF,
    0x339900, 0x339933, 0x339966, 0x339999, 0x3399CC, 0x3399FF, 0x33CC00, 0x33CC33,
    0x33CC66, 0x33CC99, 0x33CCCC, 0x33CCFF, 0x33FF00, 0x33FF33, 0x33FF66, 0x33FF99,
    0x33FFCC, 0x33FFFF, 0x660000, 0x660033, 0x660066, 0x660099, 0x6600CC, 0x6600FF,
    0x663300, 0x663333, 0x663366, 0x663399, 0x6633CC, 0x6633FF, 0x666600, 0x666633,
    0x666666, 0x666699, 0x6666CC, 0x6666FF, 0x669900, 0x669933, 0x669966, 0x669999,
    0x6699CC, 0x6699FF, 0x66CC00, 0x66CC33, 0x66CC66, 0x66CC99, 0x66CCCC, 0x66CCFF,
    0x66FF00, 0x66FF33, 0x66FF66, 0x66FF99, 0x66FFCC, 0x66FFFF, 0x990000, 0x990033,
    0x990066, 0x990099, 0x9900CC, 0x9900FF, 0x993300, 0x993333, 0x993366, 0x993399,
    0x9933CC, 0x9933FF, 0x996600, 0x996633, 0x996666, 0x996699, 0x9966CC, 0x9966FF,
    0x999900, 0x999933, 0x999966, 0x999999, 0x9999CC, 0x9999FF, 0x99CC00, 0x99CC33,
    0x99CC66, 0x99CC99, 0x99CCCC, 0x99CCFF, 0x99FF00, 0x99FF33, 0x99FF66, 0x99FF99,
    0x99FFCC, 0x99FFFF, 0xCC0000, 0xCC0033, 0xCC0066, 0xCC0099, 0xCC00CC, 0xCC00FF,
    0xCC3300, 0xCC3333, 0xCC3366, 0xCC3399, 0xCC33CC, 0xCC33FF, 0xCC6600, 0xCC6633,
    0xCC6666, 0xCC6699, 0xCC66CC, 0xCC66FF, 0xCC9900, 0xCC9933, 0xCC9966, 0xCC9999,
    0xCC99CC, 0xCC99FF, 0xCCCC00, 0xCCCC33, 0xCCCC66, 0xCCCC99, 0xCCCCCC, 0xCCCCFF,
    0xCCFF00, 0xCCFF33, 0xCCFF66, 0xCCFF99, 0xCCFFCC, 0xCCFFFF, 0xFF0000, 0xFF0033,
    0xFF0066, 0xFF0099, 0xFF00CC, 0xFF00FF, 0xFF3300, 0xFF3333, 0xFF3366, 0xFF3399,
    0xFF33CC, 0xFF33FF, 0xFF6600, 0xFF6633, 0xFF6666, 0xFF6699, 0xFF66CC, 0xFF66FF,
    0xFF9900, 0xFF9933, 0xFF9966, 0xFF9999, 0xFF99CC, 0xFF99FF, 0xFFCC00, 0xFFCC33,
    0xFFCC66, 0xFFCC99, 0xFFCCCC, 0xFFCCFF, 0xFFFF00, 0xFFFF33, 0xFFFF66, 0xFFFF99,
    0xFFFFCC, 0xFFFFFF, 0x101010, 0x1C1C1C, 0x282828, 0x343434, 0x404040, 0x4C4C4C,
    0x585858, 0x646464, 0x707070, 0x7C7C7C, 0x888888, 0x949494, 0xA0A0A0, 0xACACAC,
    0xB8B8B8, 0xC4C4C4, 0xD0D0D0, 0xDCDCDC, 0xE8E8E8, 0xF4F4F4, 0xFFF6F0, 0xA0A0A4,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};

// The colour is stated twice, as a packed pixel and as 16-bit components, and the two must agree:
// the blue byte 0x80 times 257 is 0x8080. Whoever changes one form has to change the other.
KyColor Kyhilitecolor = {0x000080, 0, 0, 0x8080, kKyColorFlagsAll};
// Starts equal to Kyhilitecolor but is a separate variable, so a change to one does not reach the
// other.
KyColor Kyaccentcolor = {0x000080, 0, 0, 0x8080, kKyColorFlagsAll};
// Also the answer getpixelcolor leaves behind when it cannot read the screen. Each byte 0xC0
// widens to 0xC0C0.
KyColor Kyscreenbackgroundcolor = {0xC0C0C0, 0xC0C0, 0xC0C0, 0xC0C0, kKyColorFlagsAll};


namespace {

// No name is longer; a longer text cannot be one.
constexpr uint32_t kNameBufferSize = 64;

// Fills the components and marks them all as given, but leaves pixel as it was; a caller that
// needs a matching pixel stores it separately. Values are cut to their low 16 bits, so they should
// arrive already widened to the range 0 to 0xFFFF.
void SetComponents(KyColor &r_color, uint32_t p_red, uint32_t p_green, uint32_t p_blue) {
  r_color.red = static_cast<uint16_t>(p_red);
  r_color.green = static_cast<uint16_t>(p_green);
  r_color.blue = static_cast<uint16_t>(p_blue);
  r_color.flags = kKyColorFlagsAll;
}

// Splits a 0xRRGGBB value and widens each byte by 257, which repeats it in both halves: 0x99
// becomes 0x9999 and 0xFF becomes 0xFFFF, so full intensity stays full. Bits above the low 24 are
// ignored, and r_color.pixel is not written.
void SetFromPixel(KyColor &r_color, uint32_t p_pixel) {
  SetComponents(r_color, ((p_pixel >> 16) & 0xFF) * 257, ((p_pixel >> 8) & 0xFF) * 257, (p_pixel & 0xFF) * 257);
}

// Gives 0 to 15 for a hex digit of either case and -1 for anything else. The result is signed so
// that the caller can tell a bad digit from the digit 0.
int HexDigit(uint8_t p_char) {
  if (p_char >= '0' && p_char <= '9') return p_char - '0';
  // Setting bit 0x20 turns 'A' (0x41) into 'a' (0x61) and leaves lower-case letters alone, so one
  // range test serves both cases. The decimal digits have been dealt with before this.
  uint8_t t_lower = p_char | 0x20;
  if (t_lower >= 'a' && t_lower <= 'f') return t_lower - 'a' + 10;
  return -1;
}

// One to four digits widened to 16 bits by repeating their bits from the top.
bool ParseHexComponent(const char *p_digits, uint32_t p_count, uint32_t &r_value) {
  uint32_t t_value = 0;
  for (uint32_t i = 0; i < p_count; i++) {
    int t_digit = HexDigit(static_cast<uint8_t>(p_digits[i]));
    // Leaves before r_value is written, so a bad digit yields no partial component.
    if (t_digit < 0) return false;
    // Each digit moves the earlier ones up by four bits. With at most four digits, as ParseHex
    // ensures, the value stays within 0xFFFF.
    t_value = t_value << 4 | static_cast<uint32_t>(t_digit);
  }
  // The factor depends on the digit count, so that the highest value of each width reaches 0xFFFF
  // and 0 stays 0.
  switch (p_count) {
    // One digit fills all four places: 0xA becomes 0xAAAA.
    case 1: r_value = t_value * 0x1111; break;
    // Two digits are repeated once: 0xAB becomes 0xABAB, the same widening the table bytes get
    // from 257.
    case 2: r_value = t_value * 0x101; break;
    // Three digits leave four bits to fill, taken from the first digit: 0xABC becomes 0xABC0 |
    // 0xA, which is 0xABCA.
    case 3: r_value = t_value << 4 | t_value >> 8; break;
    // Four digits are already 16 bits wide. ParseHex passes only counts from 1 to 4, so no other
    // count arrives here.
    default: r_value = t_value; break;
  }
  return true;
}

// Expects the caller to have seen the '#' at the start; it skips that character without looking at
// it. Spaces are not removed here, unlike in names, so one inside the digits makes the text fail.
bool ParseHex(const KyStringSlice &p_text, KyColor &r_color) {
  uint32_t t_length = p_text.length;
  // One '#' and three components of equal width, 1 to 4 digits each, give exactly these lengths.
  // "#FF00" has length 5 and is refused, since its digits cannot be shared out among three
  // components.
  if (t_length != 4 && t_length != 7 && t_length != 10 && t_length != 13) return false;
  // For "#8A2BE2" the length 7 gives (7 - 1) / 3 = 2 digits a component, which start at offsets 1,
  // 3 and 5.
  uint32_t t_count = (t_length - 1) / 3;
  // The components are gathered here first, so that a bad digit in the last one leaves r_color
  // untouched.
  uint32_t t_components[3];
  for (uint32_t i = 0; i < 3; i++)
    if (!ParseHexComponent(p_text.chars + 1 + i * t_count, t_count, t_components[i])) return false;
  SetComponents(r_color, t_components[0], t_components[1], t_components[2]);
  return true;
}

// Orders a search key against a table name, negative when the key comes first. The key must
// already be folded and needs no terminator; the name is folded here as it is read and must end in
// a zero byte.
int CompareName(const char *p_key, uint32_t p_key_length, const char *p_name) {
  for (uint32_t i = 0;; i++) {
    // Reading the name at i stays in bounds, because the loop returns as soon as it meets the
    // name's terminator, whichever of the two tests below does it.
    uint8_t t_name = KyCharFold(static_cast<uint8_t>(p_name[i]));
    // The end of the key is tested before p_key is read at i. A key that ends first sorts first:
    // "blue" against "Blue1" gives -1, so the search goes on among the earlier rows.
    if (i == p_key_length) return t_name == 0 ? 0 : -1;
    // The name ended first, so the key is the longer one: "gray100" against "Gray10" gives 1.
    if (t_name == 0) return 1;
    // Compared as unsigned bytes, so that characters of 0x80 and above sort after the ASCII
    // letters whether or not char is signed.
    uint8_t t_key = static_cast<uint8_t>(p_key[i]);
    if (t_key != t_name) return t_key < t_name ? -1 : 1;
  }
}

// Builds a folded copy of the text without its white space, then halves the table until one name
// is left. "Light Sea Green" becomes "lightseagreen" and finds LightSeaGreen. The result points
// into the static table, so there is nothing to free; null means no such name.
const KyColorName *FindName(const KyStringSlice &p_text) {
  char t_key[kNameBufferSize];
  uint32_t t_key_length = 0;
  for (uint32_t i = 0; i < p_text.length; i++) {
    uint8_t t_char = static_cast<uint8_t>(p_text.chars[i]);
    // White space is dropped wherever it stands, not only at the ends, and does not count towards
    // the limit below.
    if (KyCharIsSpace(t_char)) continue;
    // Tested before the store, so the last index written is 63. A 65th character that is not white
    // space ends the search at once with no match.
    if (t_key_length == kNameBufferSize) return nullptr;
    // Folded here once, so that CompareName has only the table's side to fold on each step. No
    // terminator is added, which is why the length travels with the key.
    t_key[t_key_length++] = static_cast<char>(KyCharFold(t_char));
  }
  // The rows still in question are those from t_low up to but not including t_high. The range
  // shrinks on each pass, so the loop ends even when nothing matches.
  uint32_t t_low = 0;
  uint32_t t_high = kKyColorNameCount;
  while (t_low < t_high) {
    // With t_low 8 and t_high 13 this gives 8 + 5 / 2 = 10. The middle is always below t_high and
    // so a valid row.
    uint32_t t_middle = t_low + (t_high - t_low) / 2;
    int t_order = CompareName(t_key, t_key_length, Kycolornames[t_middle].name);
    if (t_order == 0) return &Kycolornames[t_middle];
    // The middle row has been ruled out, so it is left out of either half: as the exclusive upper
    // end here, or by the + 1 in the other branch. Without that + 1 a range of one row would never
    // shrink.
    if (t_order < 0)
      t_high = t_middle;
    else
      t_low = t_middle + 1;
  }
  // Empty or blank text also ends here: an empty key sorts before every name, so t_high sinks to
  // 0.
  return nullptr;
}

// Whether the scanner stopped after a comma: "255," is a number and a comma,
// not one number.
bool EndsAfterComma(const char *p_start, const char *p_cursor) {
  while (p_cursor > p_start && KyCharIsSpace(static_cast<uint8_t>(p_cursor[-1]))) p_cursor--;
  // The start is tested again because the loop can also stop by reaching it, and then there is no
  // character before the cursor to look at. For "255, " the loop steps back over the space and
  // this finds the comma.
  return p_cursor > p_start && p_cursor[-1] == ',';
}

// Marks an entry for which no colour was given. The zero flags make the difference, since a parsed
// black has zero components too but carries kKyColorFlagsAll.
void SetUnset(KyColor &r_color) {
  r_color.pixel = 0;
  r_color.red = 0;
  r_color.green = 0;
  r_color.blue = 0;
  r_color.flags = 0;
}

}  // namespace

// Reads hex digits or a name, but not the numeric forms, which parsecolor tries before it calls
// this. On failure r_color is unchanged; on success its components and flags are set, while pixel
// keeps the value it had.
bool KyColorParseText(const KyStringSlice &p_text, KyColor &r_color) {
  // The length is tested first, so empty text is never read. A leading '#' settles the form: bad
  // digits fail outright and are not looked up as a name. The '#' must be the very first
  // character, so with a space before it the text goes to the name search and fails there.
  if (p_text.length != 0 && p_text.chars[0] == '#') return ParseHex(p_text, r_color);
  const KyColorName *t_entry = FindName(p_text);
  if (t_entry == nullptr) return false;
  // Widens the table's bytes as SetFromPixel does: the red of BlueViolet is 138, and 138 * 257 is
  // 35466, or 0x8A8A.
  SetComponents(r_color, t_entry->red * 257u, t_entry->green * 257u, t_entry->blue * 257u);
  return true;
}

// Fills pixel and components alike from Kystandardpalette, counting from 0, whereas parsecolor
// counts Kynumberedpalette from 1. Index 1 gives 0x800000 and so a red of 0x8080.
void KyScreenGetStandardColor(uint32_t p_index, KyColor &r_color) {
  // An index above 255 gives black instead of reading past the table.
  r_color.pixel = p_index <= 255 ? Kystandardpalette[p_index] : 0;
  SetFromPixel(r_color, r_color.pixel);
}

// Accepts "36", "255,0,0", "#FF0000" or "red". x_name may be null; otherwise it must point to null
// or to a block that KyMemoryFree can release, because the old name is given up first, even if the
// text then fails. It ends as a copy of the text for a hex colour or a name, owned by the caller,
// and as null for numbers and failures.
bool KyScreen::parsecolor(const KyStringSlice &p_text, KyColor &r_colour, char **x_name) {
  if (x_name != nullptr) {
    KyMemoryFree(*x_name);
    *x_name = nullptr;
  }

  // The number scanner works on this copy of position and length, so p_text still holds the whole
  // text for the comma test, for the name search and for the copy of the name.
  const char *t_cursor = p_text.chars;
  uint32_t t_length = p_text.length;
  bool t_done = false;
  int32_t t_first = KyNumberParseInteger(t_cursor, t_length, ',', t_done, false, false);
  // Only a text whose first item is no number goes on to the hex and name forms. Once a first
  // number has been read, any later fault is final: "12,red" fails and is not tried as a name.
  if (t_done) {
    // Nothing is left after the first number, so it is a place in the numbered palette and not a
    // component.
    if (t_length == 0) {
      // Tells "5" from "5,": both leave no text, but the second announces a component that never
      // comes.
      if (EndsAfterComma(p_text.chars, t_cursor)) return false;
      // Numbers run from 1 to 256 and are pulled to the nearer end, not refused: 0 and -5 become
      // 1, which is white, and 300 becomes 256, which is black.
      int32_t t_number = t_first > 256 ? 256 : (t_first < 1 ? 1 : t_first);
      // The table counts from 0, so "36" reads entry 35, which is 0xFF0000. Only the components
      // and flags are set; r_colour.pixel is left alone.
      SetFromPixel(r_colour, Kynumberedpalette[t_number - 1]);
      return true;
    }
    int32_t t_second = KyNumberParseInteger(t_cursor, t_length, ',', t_done, false, false);
    // Text must remain after the second number, so "10,20" is refused here, as is "10,20,".
    if (!t_done || t_length == 0) return false;
    int32_t t_third = KyNumberParseInteger(t_cursor, t_length, ',', t_done, false, false);
    // The third number has to use up the text: "1,2,3,4" leaves something over, and "1,2,3," ends
    // after a comma. No component has been stored yet, so a refusal leaves r_colour as it was.
    if (!t_done || t_length != 0 || EndsAfterComma(p_text.chars, t_cursor)) return false;
    // No range check: the product keeps its low 16 bits.
    SetComponents(r_colour, static_cast<uint32_t>(t_first) * 257u & 0xFFFF,
                  static_cast<uint32_t>(t_second) * 257u & 0xFFFF, static_cast<uint32_t>(t_third) * 257u & 0xFFFF);
    return true;
  }

  // Works on a copy, because the colour may parse and the name copy still fail; r_colour is to
  // change only when both have succeeded. The copy also carries the caller's pixel through
  // unchanged.
  KyColor t_colour = r_colour;
  if (!KyColorParseText(p_text, t_colour)) return false;
  if (x_name != nullptr) {
    char *t_copy = nullptr;
    // If this fails, *x_name is still null from the start of the method, so the caller has nothing
    // to free. The copy takes the text as written, with its own case and spaces, not the table's
    // spelling.
    if (!KyCStringCloneSubstring(p_text.chars, p_text.length, t_copy)) return false;
    *x_name = t_copy;
  }
  r_colour = t_colour;
  return true;
}

// Reads one colour a line into p_count entries, all or nothing. For "red\n\nblue" and a count of
// 4, entries 0 and 2 are set while 1 and 3 stay unset. Lines past p_count are not looked at, so a
// mistake in them goes unnoticed. Both arrays need p_count places, and r_names may be null if no
// names are wanted.
bool KyScreen::parsecolors(const KyStringSlice &p_text, KyColor *r_colours, char **r_names, uint16_t p_count) {
  for (uint16_t i = 0; i < p_count; i++) {
    SetUnset(r_colours[i]);
    // Has to happen for all slots before any parsing: parsecolor releases what its slot holds, and
    // the clean-up below releases every slot, reached or not. Whatever pointers the array held on
    // entry are overwritten, not freed.
    if (r_names != nullptr) r_names[i] = nullptr;
  }
  const char *t_line = p_text.chars;
  uint32_t t_left = p_text.length;
  // Stops at the end of the entries or of the text, whichever comes first. Entries without a line
  // keep the unset state given above.
  for (uint16_t i = 0; i < p_count && t_left != 0; i++) {
    // Counted anew for each line and bounded by t_left, since the text is a slice and need not end
    // in a zero byte.
    uint32_t t_line_length = 0;
    while (t_line_length < t_left && t_line[t_line_length] != '\n') t_line_length++;
    // An empty line is a valid way to leave an entry unset. Passed on to parsecolor, it would
    // match no name and fail the whole list. A line holding only spaces is not empty in this
    // sense.
    if (t_line_length != 0) {
      // The slot's address lets parsecolor store the name directly; with no name array it gets
      // null and makes no copy.
      if (!parsecolor(KyStringSliceMake(t_line, t_line_length), r_colours[i],
                      r_names != nullptr ? &r_names[i] : nullptr)) {
        // One bad line takes back everything, the entries before it included, so the caller never
        // sees half a list. This runs over all p_count slots, which is sound because they were
        // cleared at the start.
        for (uint16_t j = 0; j < p_count; j++) {
          SetUnset(r_colours[j]);
          if (r_names != nullptr) {
            KyMemoryFree(r_names[j]);
            // Cleared after the release, so the caller is not left with a pointer to freed memory
            // that it might free again.
            r_names[j] = nullptr;
          }
        }
        return false;
      }
      // A parsed entry leaves with all flags, while one skipped for an empty line keeps the 0 from
      // SetUnset.
      r_colours[i].flags = kKyColorFlagsAll;
    }
    // Past the line and its line feed (none after the last line).
    t_line += t_line_length;
    t_left -= t_line_length;
    // If anything is left, t_line stands on a line feed, since the scan stopped before the end.
    // Skipping it moves to the next line; without this the loop would see only empty lines from
    // here on. For "red\n" the skip brings t_left to 0, so a final line feed adds no entry.
    if (t_left != 0) {
      t_line++;
      t_left--;
    }
  }
  return true;
}

// Joins the table's names with line feeds, in table order, and hands the text to the context. It
// goes over the table twice, first to size a single block and then to fill it, so both loops must
// count the same names. Returns false if the block cannot be had, and otherwise what copychars
// returns.
bool KyScreen::listcolornames(KyEvalContext &r_context) {
  uint32_t t_size = 0;
  // Each name counts one byte more for a separator, so "Red" adds 4. As the first name gets no
  // line feed, the text ends one byte short of t_size.
  for (uint32_t i = 0; i < kKyColorNameCount; i++) t_size += KyCStringLength(Kycolornames[i].name) + 1;
  char *t_text = nullptr;
  if (!KyMemoryAllocate(t_size, t_text)) return false;
  // Takes charge of the block right after the allocation, so the return below needs no free of its
  // own.
  KyOwnedBlock<char> t_owned_text(t_text);
  uint32_t t_used = 0;
  for (uint32_t i = 0; i < kKyColorNameCount; i++) {
    // Written before each name but the first, so the list has no line feed at either end.
    if (i != 0) t_text[t_used++] = '\n';
    uint32_t t_length = KyCStringLength(Kycolornames[i].name);
    KyMemoryCopy(t_text + t_used, Kycolornames[i].name, t_length);
    t_used += t_length;
  }
  // t_used goes along because the text has no terminator.
  return r_context.copychars(t_text, t_used);
}

// Takes a picture of a single pixel at the given place and reads the colour from it. r_colour is
// always filled: with the pixel on success, and with the background colour when the result is
// false.
bool KyScreen::getpixelcolor(int16_t p_x, int16_t p_y, KyColor &r_colour) {
  // Set before anything can fail, so both failing ways out leave a complete colour with matching
  // pixel and components.
  r_colour = Kyscreenbackgroundcolor;
  // The rectangle is one pixel wide and high, so the pixel wanted is at 0, 0 of the bitmap,
  // whatever p_x and p_y are.
  KyBitmap *t_bitmap = snapshot(KyRectangle{p_x, p_y, 1, 1}, nullptr, nullptr, nullptr);
  if (t_bitmap == nullptr) return false;
  KyBitmapPixels &t_pixels = KySeam<KyBitmapPixels>();
  uint32_t t_pixel = 0;
  // The outcome is kept in a variable so that the bitmap is released on the next line whether or
  // not the read worked.
  bool t_read = t_pixels.readpixel(t_bitmap, 0, 0, t_pixel);
  t_pixels.free(t_bitmap);
  if (t_read) {
    // Drops whatever stands above the 24 colour bits: 0xFF336699 is stored as 0x336699, from which
    // the components become 0x3333, 0x6666 and 0x9999.
    r_colour.pixel = t_pixel & 0xFFFFFF;
    SetFromPixel(r_colour, r_colour.pixel);
  }
  return t_read;
}
