// The ink arithmetic by value: every pixel combiner and every span combiner
// over a table of source and destination pixels, the span combiners at
// opacities 0, 128 and 255 and over rectangles with padded rows.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "graphics/blend_combiners.h"
#include "graphics/ink_arithmetic.h"
#include "graphics/surface_combiners.h"

namespace {

// Half-covering, opaque, and a partly transparent black (the key colour of
// "transparent").
constexpr uint32_t kSources[3] = {0x80402010u, 0xFF3060C0u, 0x40000000u};
// Opaque and half-covering destinations for the pixel combiners.
constexpr uint32_t kBlendDestinations[2] = {0xFFC04020u, 0x80204060u};
// Window buffers are opaque.
constexpr uint32_t kSpanDestinations[2] = {0xFFC04020u, 0xFF10E0FFu};
// Opacity 0 is left out because EveryInkByValue checks it separately. That leaves 3 sources x 2
// destinations x 2 opacities = 12 values per row of kSpanExpected, with the opacity changing
// fastest, then the destination, then the source. The first two values of a row are therefore
// 0x80402010 over 0xFFC04020 at 128 and at 255. Reordering or extending this array, or either
// pixel array, shifts the meaning of every row.
constexpr uint8_t kOpacities[2] = {128, 255};

// Per entry: each source over each destination.
constexpr uint32_t kBlendExpected[kKyBlendCombinerCount][6] = {
    {0xFF602010u, 0xBF303038u, 0xFF000000u, 0xFF183060u, 0xFF903018u, 0xA0183048u},
    {0xFF802010u, 0xBF404040u, 0xFF004000u, 0xFF3060A0u, 0xFF903018u, 0xA0183048u},
    {0xFF804020u, 0xBF403038u, 0xFF3020C0u, 0xFF183080u, 0xFF903018u, 0xA0183048u},
    {0xFFA04020u, 0xC0504040u, 0xFF3060C0u, 0xFF3060C0u, 0xFF903018u, 0xA0183048u},
    {0xFFA04020u, 0xBF304060u, 0xFFC00020u, 0xFF204080u, 0xFFC04020u, 0xA0204060u},
    {0xFFC04020u, 0xBF405068u, 0xFFC04020u, 0xFF3870C0u, 0xFFC04020u, 0xA0204060u},
    {0xFFC06030u, 0xBF404060u, 0xFFF020E0u, 0xFF2040A0u, 0xFFC04020u, 0xA0204060u},
    {0xFFE06030u, 0xBF505068u, 0xFFF060E0u, 0xFF3870E0u, 0xFFC04020u, 0xA0204060u},
    {0xFF606070u, 0xBF505048u, 0xFF0F9F1Fu, 0xFF787060u, 0xFFA06050u, 0xA0304050u},
    {0xFF806070u, 0xBF606050u, 0xFF0FDF1Fu, 0xFF90A0A0u, 0xFFA06050u, 0xA0304050u},
    {0xFF808080u, 0xBF605048u, 0xFF3FBFDFu, 0xFF787080u, 0xFFA06050u, 0xA0304050u},
    {0xFFA08080u, 0xBF706050u, 0xFF3FFFDFu, 0xFF90A0C0u, 0xFFA06050u, 0xA0304050u},
    {0xFFA08080u, 0xBF506070u, 0xFFCF9F3Fu, 0xFF808080u, 0xFFD07058u, 0xA0385068u},
    {0xFFC08080u, 0xBF607078u, 0xFFCFDF3Fu, 0xFF98B0C0u, 0xFFD07058u, 0xA0385068u},
    {0xFFC0A090u, 0xBF606070u, 0xFFFFBFFFu, 0xFF8080A0u, 0xFFD07058u, 0xA0385068u},
    {0xFFE0A090u, 0xBF707078u, 0xFFFFFFFFu, 0xFF98B0E0u, 0xFFD07058u, 0xA0385068u},
    {0xFFB04020u, 0xBF484854u, 0xFF785070u, 0xFF3468C0u, 0xFFA8381Cu, 0xA01C3854u},
    {0xFFE06030u, 0xBF606070u, 0xFFF0A0E0u, 0xFF50A0E0u, 0xFFC04020u, 0xA0204060u},
    {0xFF806030u, 0xBF606070u, 0xFFF0A0E0u, 0xFF50A0A0u, 0xFFC04020u, 0xA0204060u},
    {0xFF602010u, 0xBF403038u, 0xFF0020A0u, 0xFF183061u, 0xFF903018u, 0xA0183048u},
    {0xFFA04020u, 0xBF504040u, 0xFF3060C0u, 0xFF3060C0u, 0xFFC04020u, 0xA0204060u},
    {0xFFC04020u, 0xBF505068u, 0xFFC060C0u, 0xFF3870C0u, 0xFFC04020u, 0xA0204060u},
    {0xFFC0A090u, 0xBF406050u, 0xFF7020A0u, 0xFF91A161u, 0xFFA06050u, 0xA0304050u},
    {0xFFA04020u, 0xBF404040u, 0xFF304020u, 0xFF3060C0u, 0xFF903018u, 0xA0183048u},
    {0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u},
    {0x80402010u, 0x80402010u, 0xFF3060C0u, 0xFF3060C0u, 0x40000000u, 0x40000000u},
    {0xFFC04020u, 0x80204060u, 0xFFC04020u, 0x80204060u, 0xFFC04020u, 0x80204060u},
    {0xFFA04020u, 0xC0504040u, 0xFF3060C0u, 0xFF3060C0u, 0xFF903018u, 0xA0183048u},
    {0xFFC04020u, 0xC0405068u, 0xFFC04020u, 0xFF3870C0u, 0xFFC04020u, 0xA0204060u},
    {0x80402010u, 0x40201008u, 0xFF3060C0u, 0x80183060u, 0x40000000u, 0x20000000u},
    {0x80602010u, 0x40102030u, 0xFFC04020u, 0x80204060u, 0x40301008u, 0x20081018u},
    {0x00000000u, 0x40201008u, 0x00000000u, 0x7F183060u, 0x00000000u, 0x20000000u},
    {0x7F602010u, 0x40102030u, 0x00000000u, 0x00000000u, 0xBF903018u, 0x60183048u},
    {0xFFA04020u, 0x80303038u, 0xFF3060C0u, 0x80183060u, 0xFF903018u, 0x80183048u},
    {0x80602010u, 0x80303038u, 0xFFC04020u, 0xFF3870C0u, 0x40301008u, 0x40081018u},
    {0x7F602010u, 0x7F303038u, 0x00000000u, 0x7F183060u, 0xBF903018u, 0x80183048u},
    {0xFFFF6030u, 0xFF606070u, 0xFFF0A0E0u, 0xFF50A0FFu, 0xFFC04020u, 0xC0204060u},
    {0xFF902812u, 0xBF38383Eu, 0xFF241818u, 0xFF1E48A8u, 0xFF903018u, 0xA0183048u},
    {0xFFD0582Eu, 0xC058586Au, 0xFFCC88C8u, 0xFF4A88D8u, 0xFFC04020u, 0xA0204060u},
    {0xFFC03014u, 0xC040405Cu, 0xFF993030u, 0xFF2460D0u, 0xFFB03018u, 0xA0183058u},
    {0xFFA04020u, 0xC0404040u, 0xFF304020u, 0xFF3060C0u, 0xFF903018u, 0xA0183048u},
    {0xFFC04020u, 0xC0505068u, 0xFFC060C0u, 0xFF3870C0u, 0xFFC04020u, 0xA0204060u},
    {0xFFE04B22u, 0xC0505B6Fu, 0xFFED6782u, 0xFF3F96E0u, 0xFFC04020u, 0xA0204060u},
    {0xFFA02010u, 0xC0303038u, 0xFF000000u, 0xFF1830B5u, 0xFF903018u, 0xA0183048u},
    {0xFFC03014u, 0xC0404044u, 0xFF483091u, 0xFF2460D0u, 0xFF903018u, 0xA0183048u},
    {0xFFC03415u, 0xC040485Fu, 0xFFA2343Du, 0xFF2968C7u, 0xFFB43419u, 0xA01A385Au},
    {0xFF802010u, 0xC0404060u, 0xFF9020A0u, 0xFF204060u, 0xFFC04020u, 0xA0204060u},
    {0xFFA0502Cu, 0xC0505064u, 0xFFA870B0u, 0xFF44708Fu, 0xFFC04020u, 0xA0204060u},
};

// Per ink: each source over each destination at each opacity.
constexpr uint32_t kSpanExpected[kKySurfaceCombinerCount][12] = {
    {0xFF903018u, 0xFF602010u, 0xFF0CA8BFu, 0xFF08707Fu, 0xFF602010u, 0xFF000000u, 0xFF08707Fu, 0xFF000000u, 0xFFA8381Cu, 0xFF903018u, 0xFF0EC4DFu, 0xFF0CA8BFu},
    {0xFFA03018u, 0xFF802010u, 0xFF10B0C7u, 0xFF10808Fu, 0xFF604010u, 0xFF004000u, 0xFF10A0DFu, 0xFF1060C0u, 0xFFA8381Cu, 0xFF903018u, 0xFF0EC4DFu, 0xFF0CA8BFu},
    {0xFF9F3F1Fu, 0xFF7F3F1Fu, 0xFF28AFBFu, 0xFF407F7Fu, 0xFF783070u, 0xFF3020C0u, 0xFF18707Fu, 0xFF200000u, 0xFFA8381Cu, 0xFF903018u, 0xFF0EC4DFu, 0xFF0CA8BFu},
    {0xFFB04020u, 0xFFA04020u, 0xFF2CB8C7u, 0xFF48908Fu, 0xFF785070u, 0xFF3060C0u, 0xFF20A0DFu, 0xFF3060C0u, 0xFFA8381Cu, 0xFF903018u, 0xFF0EC4DFu, 0xFF0CA8BFu},
    {0xFFB04020u, 0xFFA04020u, 0xFF0CD8F7u, 0xFF08D0EFu, 0xFFC02020u, 0xFFC00020u, 0xFF08B09Fu, 0xFF00803Fu, 0xFFC04020u, 0xFFC04020u, 0xFF10E0FFu, 0xFF10E0FFu},
    {0xFFC04020u, 0xFFC04020u, 0xFF10E0FFu, 0xFF10E0FFu, 0xFFC04020u, 0xFFC04020u, 0xFF10E0FFu, 0xFF10E0FFu, 0xFFC04020u, 0xFFC04020u, 0xFF10E0FFu, 0xFF10E0FFu},
    {0xFFBF5028u, 0xFFBF6030u, 0xFF28DFF7u, 0xFF40DFEFu, 0xFFD83080u, 0xFFF020E0u, 0xFF18B09Fu, 0xFF20803Fu, 0xFFC04020u, 0xFFC04020u, 0xFF10E0FFu, 0xFF10E0FFu},
    {0xFFD05028u, 0xFFE06030u, 0xFF2CE8FFu, 0xFF48F0FFu, 0xFFD85080u, 0xFFF060E0u, 0xFF20E0FFu, 0xFF30E0FFu, 0xFFC04020u, 0xFFC04020u, 0xFF10E0FFu, 0xFF10E0FFu},
    {0xFF905048u, 0xFF606070u, 0xFF2CA8BFu, 0xFF48707Fu, 0xFF67701Fu, 0xFF0F9F1Fu, 0xFF707F7Fu, 0xFFCF1F00u, 0xFFB05038u, 0xFFA06050u, 0xFF2CC8DFu, 0xFF48B0BFu},
    {0xFFA05048u, 0xFF806070u, 0xFF30B0C7u, 0xFF50808Fu, 0xFF67901Fu, 0xFF0FDF1Fu, 0xFF78AFDFu, 0xFFDF7FC0u, 0xFFB05038u, 0xFFA06050u, 0xFF2CC8DFu, 0xFF48B0BFu},
    {0xFF9F6050u, 0xFF7F8080u, 0xFF48AFBFu, 0xFF807F7Fu, 0xFF7F8080u, 0xFF3FBFDFu, 0xFF807F7Fu, 0xFFEF1F00u, 0xFFB05038u, 0xFFA06050u, 0xFF2CC8DFu, 0xFF48B0BFu},
    {0xFFAF6050u, 0xFF9F8080u, 0xFF4CB7C7u, 0xFF888F8Fu, 0xFF7FA080u, 0xFF3FFFDFu, 0xFF88AFDFu, 0xFFFF7FC0u, 0xFFB05038u, 0xFFA06050u, 0xFF2CC8DFu, 0xFF48B0BFu},
    {0xFFB06050u, 0xFFA08080u, 0xFF2CD8F7u, 0xFF48D0EFu, 0xFFC87030u, 0xFFCF9F3Fu, 0xFF70BF9Fu, 0xFFCF9F3Fu, 0xFFC8583Cu, 0xFFD07058u, 0xFF2EE4FFu, 0xFF4CE8FFu},
    {0xFFC06050u, 0xFFC08080u, 0xFF30E0FFu, 0xFF50E0FFu, 0xFFC89030u, 0xFFCFDF3Fu, 0xFF78F0FFu, 0xFFDFFFFFu, 0xFFC8583Cu, 0xFFD07058u, 0xFF2EE4FFu, 0xFF4CE8FFu},
    {0xFFBF7058u, 0xFFBFA090u, 0xFF48DFF7u, 0xFF80DFEFu, 0xFFE08090u, 0xFFFFBFFFu, 0xFF80BF9Fu, 0xFFEF9F3Fu, 0xFFC8583Cu, 0xFFD07058u, 0xFF2EE4FFu, 0xFF4CE8FFu},
    {0xFFD07058u, 0xFFE0A090u, 0xFF4CE8FFu, 0xFF88F0FFu, 0xFFE0A090u, 0xFFFFFFFFu, 0xFF88F0FFu, 0xFFFFFFFFu, 0xFFC8583Cu, 0xFFD07058u, 0xFF2EE4FFu, 0xFF4CE8FFu},
    {0xFF9F3F1Fu, 0xFF7F3F1Fu, 0xFF28AFBFu, 0xFF407F7Fu, 0xFF783070u, 0xFF3020C0u, 0xFF18707Fu, 0xFF200000u, 0xFFA8381Cu, 0xFF903018u, 0xFF0EC4DFu, 0xFF0CA8BFu},
    {0xFFA03018u, 0xFF802010u, 0xFF10B0C7u, 0xFF10808Fu, 0xFF604010u, 0xFF004000u, 0xFF10A0DFu, 0xFF1060C0u, 0xFFA8381Cu, 0xFF903018u, 0xFF0EC4DFu, 0xFF0CA8BFu},
    {0xFFB73F1Fu, 0xFFAF3F1Fu, 0xFF1ECBE3u, 0xFF2CB7C7u, 0xFF9C4848u, 0xFF785070u, 0xFF18C0EFu, 0xFF20A0DFu, 0xFFB43C1Eu, 0xFFA8381Cu, 0xFF0FD2EFu, 0xFF0EC4DFu},
    {0xFFD05028u, 0xFFE06030u, 0xFF30E8FFu, 0xFF50F0FFu, 0xFFD87080u, 0xFFF0A0E0u, 0xFF28F0FFu, 0xFF40FFFFu, 0xFFC04020u, 0xFFC04020u, 0xFF10E0FFu, 0xFF10E0FFu},
    {0xFF9F5028u, 0xFF7F6030u, 0xFF30AFC6u, 0xFF507F8Eu, 0xFFD87080u, 0xFFF0A0E0u, 0xFF2890DFu, 0xFF4040BFu, 0xFFC04020u, 0xFFC04020u, 0xFF10E0FFu, 0xFF10E0FFu},
    {0xFF903018u, 0xFF602010u, 0xFF28A8BFu, 0xFF40707Fu, 0xFF603060u, 0xFF0020A0u, 0xFF18707Fu, 0xFF200000u, 0xFFA8381Cu, 0xFF903018u, 0xFF0EC4DFu, 0xFF0CA8BFu},
    {0xFFAF3F1Fu, 0xFF9F3F1Fu, 0xFF2CB7C7u, 0xFF488F8Fu, 0xFF785070u, 0xFF3060C0u, 0xFF20A0DFu, 0xFF3060C0u, 0xFFC04020u, 0xFFC04020u, 0xFF10E0FFu, 0xFF10E0FFu},
    {0xFFC04020u, 0xFFC04020u, 0xFF2CE0FFu, 0xFF48E0FFu, 0xFFC05070u, 0xFFC060C0u, 0xFF20E0FFu, 0xFF30E0FFu, 0xFFC04020u, 0xFFC04020u, 0xFF10E0FFu, 0xFF10E0FFu},
    {0xFFBF7058u, 0xFFBFA090u, 0xFF28BFC7u, 0xFF409F8Fu, 0xFF983060u, 0xFF7020A0u, 0xFF18B0E0u, 0xFF2080C1u, 0xFFB05038u, 0xFFA06050u, 0xFF2CC8DFu, 0xFF48B0BFu},
    {0xFFAF3F1Fu, 0xFF9F3F1Fu, 0xFF10B7C7u, 0xFF108F8Fu, 0xFF784020u, 0xFF304020u, 0xFF10A0DFu, 0xFF1060C0u, 0xFFA8381Cu, 0xFF903018u, 0xFF0EC4DFu, 0xFF0CA8BFu},
    {0x7F602010u, 0x00000000u, 0x7F08707Fu, 0x00000000u, 0x7F602010u, 0x00000000u, 0x7F08707Fu, 0x00000000u, 0x7F602010u, 0x00000000u, 0x7F08707Fu, 0x00000000u},
    {0xBF803018u, 0x80402010u, 0xBF288087u, 0x80402010u, 0xFF785070u, 0xFF3060C0u, 0xFF20A0DFu, 0xFF3060C0u, 0x9F602010u, 0x40000000u, 0x9F08707Fu, 0x40000000u},
    {0xFFC04020u, 0xFFC04020u, 0xFF10E0FFu, 0xFF10E0FFu, 0xFFC04020u, 0xFFC04020u, 0xFF10E0FFu, 0xFF10E0FFu, 0xFFC04020u, 0xFFC04020u, 0xFF10E0FFu, 0xFF10E0FFu},
    {0xFFB04020u, 0xFFA04020u, 0xFF2CB8C7u, 0xFF48908Fu, 0xFF785070u, 0xFF3060C0u, 0xFF20A0DFu, 0xFF3060C0u, 0xFFA8381Cu, 0xFF903018u, 0xFF0EC4DFu, 0xFF0CA8BFu},
    {0xFFC04020u, 0xFFC04020u, 0xFF10E0FFu, 0xFF10E0FFu, 0xFFC04020u, 0xFFC04020u, 0xFF10E0FFu, 0xFF10E0FFu, 0xFFC04020u, 0xFFC04020u, 0xFF10E0FFu, 0xFF10E0FFu},
    {0xBF803018u, 0x80402010u, 0xBF288087u, 0x80402010u, 0xFF785070u, 0xFF3060C0u, 0xFF20A0DFu, 0xFF3060C0u, 0x9F602010u, 0x40000000u, 0x9F08707Fu, 0x40000000u},
    {0xBF903018u, 0x80602010u, 0xBF0CA8BFu, 0x80087080u, 0xFFC04020u, 0xFFC04020u, 0xFF10E0FFu, 0xFF10E0FFu, 0x9F782814u, 0x40301008u, 0x9F0A8C9Fu, 0x40043840u},
    {0x7F602010u, 0x00000000u, 0x7F08707Fu, 0x00000000u, 0x7F602010u, 0x00000000u, 0x7F08707Fu, 0x00000000u, 0x7F602010u, 0x00000000u, 0x7F08707Fu, 0x00000000u},
    {0xBF903018u, 0x7F602010u, 0xBF0CA8BFu, 0x7F08707Fu, 0x7F602010u, 0x00000000u, 0x7F08707Fu, 0x00000000u, 0xDFA8381Cu, 0xBF903018u, 0xDF0EC4DFu, 0xBF0CA8BFu},
    {0xFFB04020u, 0xFFA04020u, 0xFF2CB8C7u, 0xFF48908Fu, 0xFF785070u, 0xFF3060C0u, 0xFF20A0DFu, 0xFF3060C0u, 0xFFA8381Cu, 0xFF903018u, 0xFF0EC4DFu, 0xFF0CA8BFu},
    {0xBF903018u, 0x80602010u, 0xBF0CA8BFu, 0x80087080u, 0xFFC04020u, 0xFFC04020u, 0xFF10E0FFu, 0xFF10E0FFu, 0x9F782814u, 0x40301008u, 0x9F0A8C9Fu, 0x40043840u},
    {0xBF903018u, 0x7F602010u, 0xBF0CA8BFu, 0x7F08707Fu, 0x7F602010u, 0x00000000u, 0x7F08707Fu, 0x00000000u, 0xDFA8381Cu, 0xBF903018u, 0xDF0EC4DFu, 0xBF0CA8BFu},
    {0xFFE05028u, 0xFFFF6030u, 0xFF30F0FFu, 0xFF50FFFFu, 0xFFD87080u, 0xFFF0A0E0u, 0xFF28F0FFu, 0xFF40FFFFu, 0xFFC04020u, 0xFFC04020u, 0xFF10E0FFu, 0xFF10E0FFu},
    {0xFFA83419u, 0xFF902812u, 0xFF0EB6C7u, 0xFF0C8C8Fu, 0xFF722C1Cu, 0xFF241818u, 0xFF099ADFu, 0xFF0354C0u, 0xFFA8381Cu, 0xFF903018u, 0xFF0EC4DFu, 0xFF0CA8BFu},
    {0xFFC84C27u, 0xFFD0582Eu, 0xFF2EE2FFu, 0xFF4CE4FFu, 0xFFC66474u, 0xFFCC88C8u, 0xFF27E6FFu, 0xFF3DECFFu, 0xFFC04020u, 0xFFC04020u, 0xFF10E0FFu, 0xFF10E0FFu},
    {0xFFC0381Au, 0xFFC03014u, 0xFF10DCFFu, 0xFF10D8FFu, 0xFFAC3828u, 0xFF993030u, 0xFF0BDCFFu, 0xFF06D8FFu, 0xFFB8381Cu, 0xFFB03018u, 0xFF0EDCFFu, 0xFF0CD8FFu},
    {0xFFB04020u, 0xFFA04020u, 0xFF10B8C7u, 0xFF10908Fu, 0xFF784020u, 0xFF304020u, 0xFF10A0DFu, 0xFF1060C0u, 0xFFA8381Cu, 0xFF903018u, 0xFF0EC4DFu, 0xFF0CA8BFu},
    {0xFFC04020u, 0xFFC04020u, 0xFF2CE0FFu, 0xFF48E0FFu, 0xFFC05070u, 0xFFC060C0u, 0xFF20E0FFu, 0xFF30E0FFu, 0xFFC04020u, 0xFFC04020u, 0xFF10E0FFu, 0xFF10E0FFu},
    {0xFFD04621u, 0xFFE04B22u, 0xFF14E8FFu, 0xFF18F0FFu, 0xFFD75451u, 0xFFED6782u, 0xFF12F0FFu, 0xFF14FFFFu, 0xFFC04020u, 0xFFC04020u, 0xFF10E0FFu, 0xFF10E0FFu},
    {0xFFB03018u, 0xFFA02010u, 0xFF0CC8FFu, 0xFF08B1FFu, 0xFF602010u, 0xFF000000u, 0xFF08C6FFu, 0xFF00ADFFu, 0xFFA8381Cu, 0xFF903018u, 0xFF0EC4DFu, 0xFF0CA8BFu},
    {0xFFC0381Au, 0xFFC03014u, 0xFF10C4CFu, 0xFF10A89Fu, 0xFF843859u, 0xFF483091u, 0xFF0BC4FFu, 0xFF06A9FFu, 0xFFA8381Cu, 0xFF903018u, 0xFF0EC4DFu, 0xFF0CA8BFu},
    {0xFFC03A1Au, 0xFFC03415u, 0xFF10DCFFu, 0xFF10D9FFu, 0xFFB13A2Fu, 0xFFA2343Du, 0xFF0BDCFEu, 0xFF07D9FEu, 0xFFBA3A1Cu, 0xFFB43419u, 0xFF0EDCFFu, 0xFF0CD9FFu},
    {0xFFA03018u, 0xFF802010u, 0xFF28D0F7u, 0xFF40C0EFu, 0xFFA83060u, 0xFF9020A0u, 0xFF18B09Fu, 0xFF20803Fu, 0xFFC04020u, 0xFFC04020u, 0xFF10E0FFu, 0xFF10E0FFu},
    {0xFFB04826u, 0xFFA0502Cu, 0xFF2CD4F7u, 0xFF48C8EFu, 0xFFB45868u, 0xFFA870B0u, 0xFF25BB9Fu, 0xFF3A973Fu, 0xFFC04020u, 0xFFC04020u, 0xFF10E0FFu, 0xFF10E0FFu},
};

// The table root truncates at the table's resolution: a little below the root.
TEST(InkArithmetic, TableSquareRootStaysJustBelowTheRoot) {
  // Covers the whole 16-bit range, so no step of the table goes unchecked. The assertions in the
  // loop are fatal, which stops at the first bad input instead of reporting thousands.
  for (uint32_t x = 0; x <= 0xFFFF; x++) {
    double t_root = std::sqrt(static_cast<double>(x));
    // The result may never exceed the true root. At 0 this leaves 0 as the only answer.
    ASSERT_LE(KyInkTableSqrt(x), t_root) << x;
    // The lower bound allows for truncation twice, in the table and in the whole-number result. At
    // 65,535 the root is 255.998, so 254 would still pass here, which is why the value is pinned
    // exactly below.
    ASSERT_GT(KyInkTableSqrt(x) + 2.0, t_root) << x;
  }
  // A perfect square inside the range must come out exact, 32 x 32 = 1,024, and not one too low
  // from truncation.
  EXPECT_EQ(KyInkTableSqrt(1024), 32u);
  EXPECT_EQ(KyInkTableSqrt(65535), 255u);
  // Reads the table directly rather than through the function, so a change to its contents or
  // scale shows even where the truncated roots stay the same.
  EXPECT_EQ(Kysoftlightroots[1023], 65504);
}

TEST(InkArithmetic, TheMultiplierUnpremultipliesExactly) {
  // Alpha starts at 1 because a pixel with alpha 0 has no colour to recover by division.
  for (uint32_t a = 1; a <= 255; a++) {
    // The multiplier depends on alpha alone, so one serves all 256 channel values. The inner loop
    // also runs past c = a, which no valid premultiplied pixel reaches, so both ways must agree on
    // such input too.
    const uint32_t t_multiplier = KyInkUnpremultiplier(a);
    for (uint32_t c = 0; c <= 255; c++)
      ASSERT_EQ(KyInkUnpremultiplyWith(c, t_multiplier), KyInkUnpremultiply(c, a)) << c << "/" << a;
  }
}

// Walks the table in the order kBlendExpected was written: entry, then source, then destination.
// The combiner takes the destination first and the source second. Entry 3 shows the arithmetic:
// 0x80402010 over 0xFFC04020 keeps 127/255 of the destination, so red is 64 + 192 x 127 / 255 =
// 160, or 0xA0, and the expected pixel is 0xFFA04020.
TEST(BlendCombiners, EveryEntryByValue) {
  for (uint32_t e = 0; e < kKyBlendCombinerCount; e++) {
    // A null entry has to end the test here, because the loop below calls through the pointer.
    ASSERT_NE(Kyblendcombiners[e], nullptr) << e;
    // Restarts for each entry and advances once per comparison, as gtest evaluates the arguments
    // of EXPECT_EQ exactly once. Any comparison added to the loops must leave this counter alone.
    uint32_t t_case = 0;
    for (uint32_t t_source : kSources)
      for (uint32_t t_destination : kBlendDestinations)
        EXPECT_EQ(Kyblendcombiners[e](t_destination, t_source), kBlendExpected[e][t_case++])
            << "entry " << e << " source " << std::hex << t_source << " destination " << t_destination;
  }
}

TEST(BlendCombiners, SoftLightAndSeparableEdges) {
  // The position in the table is fixed, so inserting an entry before it would make this test check
  // another mode.
  KyBlendCombiner t_soft_light = Kyblendcombiners[45];
  // Mid-grey sources leave the destination; black squares it, white roots it.
  EXPECT_EQ(t_soft_light(0xFF808080u, 0xFF7F7F7Fu), 0xFF808080u);
  // 0x7F and 0x80 lie on either side of the middle, 127.5, so these two lines check that the
  // darkening and lightening halves meet without a step. At 0x80 the pull towards the root is only
  // about 0.2 of a level and is lost in rounding.
  EXPECT_EQ(t_soft_light(0xFF808080u, 0xFF808080u), 0xFF808080u);
  // Black squares the destination: 128 x 128 / 255 = 64.25, which gives 64, or 0x40.
  EXPECT_EQ(t_soft_light(0xFF808080u, 0xFF000000u), 0xFF404040u);
  // White takes the root: 255 x sqrt(128 / 255) = 180.7. The expected 0xB4 is 180 and not 181,
  // because the root comes out a little low.
  EXPECT_EQ(t_soft_light(0xFF808080u, 0xFFFFFFFFu), 0xFFB4B4B4u);
  // Every separable mode over an opaque destination is opaque.
  for (uint32_t e = 39; e <= 47; e++) EXPECT_EQ(Kyblendcombiners[e](0xFF204060u, 0x80402010u) >> 24, 255u) << e;
}

// One destination pixel through a span combiner.
uint32_t SpanPixel(uint32_t p_ink, uint32_t p_destination, uint32_t p_source, uint8_t p_opacity) {
  // Treats the two parameters as a surface of 1 x 1 pixel with 4-byte strides. Both are passed by
  // value, so the combiner writes into the local copy and the caller's pixel stays as it was.
  Kysurfacecombiners[p_ink](&p_destination, 4, &p_source, 4, 1, 1, p_opacity);
  return p_destination;
}

TEST(SurfaceCombiners, EveryInkByValue) {
  // Ink numbers do not match the entries of the blend table throughout. Number 26 answers the
  // destination there, while ink 26 clears it here, so a number from one test can't be reused in
  // the other.
  for (uint32_t t_ink = 0; t_ink < kKySurfaceCombinerCount; t_ink++) {
    // Steps through the 12 values of a row, and the loops below must keep the order in which the
    // row was written. The check at opacity 0 has no value in the table and must not advance it.
    uint32_t t_case = 0;
    for (uint32_t t_source : kSources)
      for (uint32_t t_destination : kSpanDestinations) {
        // Opacity 0 has to be an exact identity for each ink, including those that clear or
        // replace the destination. Rounding may not shift a channel even by one.
        EXPECT_EQ(SpanPixel(t_ink, t_destination, t_source, 0), t_destination) << t_ink;
        // At 128 the result lies about halfway between the destination and the full result. Ink 0
        // with the first source and destination turns red 0xC0 into 0x60 at 255 and into 0x90 at
        // 128. The clearing ink 26 leaves 192 x 127 / 255 = 96, or 0x60, at 128 and nothing at
        // 255.
        for (uint8_t t_opacity : kOpacities)
          EXPECT_EQ(SpanPixel(t_ink, t_destination, t_source, t_opacity), kSpanExpected[t_ink][t_case++])
              << "ink " << t_ink << " opacity " << int{t_opacity} << " source " << std::hex << t_source
              << " destination " << t_destination;
      }
  }
}

// Rows padded to odd strides (rounded down to whole pixels) give each pixel
// what it gives alone, and nothing beyond the width is touched.
TEST(SurfaceCombiners, RectanglesMatchTheirPixels) {
  constexpr uint32_t kWidth = 6, kHeight = 3;
  // The strides are in bytes: 35 is 8 pixels and 3 bytes over, 30 is 7 pixels and 2 over. Rounded
  // down they give rows of 8 and 7 pixels, which is how the loops below index the buffers. The two
  // differ so that using one stride for the other surface shows up as wrong pixels from the second
  // row on.
  constexpr uint32_t kDestinationStride = 8 * 4 + 3, kSourceStride = 7 * 4 + 2;
  for (uint32_t t_ink = 0; t_ink < kKySurfaceCombinerCount; t_ink++) {
    for (uint8_t t_opacity : {uint8_t{0}, uint8_t{128}, uint8_t{255}}) {
      // Neither filler value is one of the test pixels. A padding pixel of the source that gets
      // blended in, or one of the destination that gets written, therefore stands out.
      std::vector<uint32_t> t_destination(8 * kHeight + 1, 0xFF5A5A5Au), t_source(7 * kHeight + 1, 0x11223344u);
      for (uint32_t y = 0; y < kHeight; y++)
        for (uint32_t x = 0; x < kWidth; x++) {
          // Sources change with each pixel and shift by one per row: 0 1 2 0 1 2, then 1 2 0 1 2
          // 0.
          t_source[y * 7 + x] = kSources[(x + y) % 3];
          // Destinations change after three pixels and swap on the next row: 0 0 0 1 1 1, then 1 1
          // 1 0 0 0. With the sources above, each row holds all six pairs of source and
          // destination, and neighbouring rows differ, so a row read from the wrong place is
          // noticed.
          t_destination[y * 8 + x] = kSpanDestinations[(x / 3 + y) % 2];
        }
      // The combiner works in place, so the pixels from before the call have to be kept to compute
      // what each one should become.
      const std::vector<uint32_t> t_before = t_destination;
      // Width and height are counted in pixels and rows, unlike the strides, which are in bytes.
      Kysurfacecombiners[t_ink](t_destination.data(), kDestinationStride, t_source.data(), kSourceStride, kWidth,
                                kHeight, t_opacity);
      // The check runs over all 8 pixels of a row, not just the 6 that are drawn, to catch a write
      // past the width.
      for (uint32_t y = 0; y < kHeight; y++)
        for (uint32_t x = 0; x < 8; x++) {
          uint32_t t_old = t_before[y * 8 + x];
          // Within the width, the same ink applied to the single pixel sets the expected value, so
          // the rectangle is held to the results that EveryInkByValue pins by number. Columns 6
          // and 7 must keep their old value. The condition also keeps the source index inside its
          // own row of 7.
          uint32_t t_expected = x < kWidth ? SpanPixel(t_ink, t_old, t_source[y * 7 + x], t_opacity) : t_old;
          EXPECT_EQ(t_destination[y * 8 + x], t_expected) << t_ink << " " << x << "," << y;
        }
    }
  }
}

TEST(SurfaceCombiners, SharedAndSpecialInks) {
  // "srcBic" is "srcAndReverse" and "notSrcBic" is "srcAnd", pixel for pixel.
  for (uint32_t t_source : kSources)
    for (uint32_t t_destination : kSpanDestinations)
      for (uint8_t t_opacity : kOpacities) {
        // Compares the two inks with each other rather than with numbers, so if one of them is
        // changed on purpose the other has to follow. Their rows in kSpanExpected are equal as
        // well and need the same care.
        EXPECT_EQ(SpanPixel(16, t_destination, t_source, t_opacity), SpanPixel(2, t_destination, t_source, t_opacity));
        EXPECT_EQ(SpanPixel(17, t_destination, t_source, t_opacity), SpanPixel(1, t_destination, t_source, t_opacity));
        // "blendDst" and "blendDstOver" never change the destination.
        EXPECT_EQ(SpanPixel(28, t_destination, t_source, t_opacity), t_destination);
        EXPECT_EQ(SpanPixel(30, t_destination, t_source, t_opacity), t_destination);
      }
  // A transparent black source leaves "srcCopy" alone, even at full opacity.
  EXPECT_EQ(SpanPixel(3, 0x12345678u, 0, 255), 0x12345678u);
  // "blendClear" at half opacity keeps 127/255 of every channel.
  EXPECT_EQ(SpanPixel(26, 0xFFC8C8C8u, 0xFF123456u, 128), 0x7F646464u);
}

// The same one-pixel call for the combiner that takes straight alpha. It is called by name and not
// through the ink table, so the loops over the inks do not cover it. The source colour here must
// not be multiplied by its alpha beforehand.
uint32_t SpanStraight(uint32_t p_destination, uint32_t p_source, uint8_t p_opacity) {
  KyCombineStraightOver(&p_destination, 4, &p_source, 4, 1, 1, p_opacity);
  return p_destination;
}

TEST(SurfaceCombiners, StraightAlphaIsWeightedByItsAlpha) {
  // Red at alpha 0x80 (not premultiplied) over opaque blue.
  EXPECT_EQ(SpanStraight(0xFF0000FFu, 0x80FF0000u, 255), 0xFF80007Fu);
  // Alpha and opacity multiply: 128 x 128 / 255 is about 64. Red becomes 64, or 0x40, and blue
  // keeps 255 - 64 = 191, or 0xBF.
  EXPECT_EQ(SpanStraight(0xFF0000FFu, 0x80FF0000u, 128), 0xFF4000BFu);
  // Alpha 0 must cancel the full red still stored in the pixel. Arithmetic meant for premultiplied
  // pixels would add that red whole, so this case tells the two apart.
  EXPECT_EQ(SpanStraight(0xFF0000FFu, 0x00FF0000u, 255), 0xFF0000FFu);
  // As with the inks, opacity 0 leaves the destination exactly as it was, even under a source that
  // has colour and alpha.
  EXPECT_EQ(SpanStraight(0xFF0000FFu, 0x80FF0000u, 0), 0xFF0000FFu);
}

}  // namespace
