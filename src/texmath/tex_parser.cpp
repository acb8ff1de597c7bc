// Recursive descent over the characters of the formula. Each command is looked up in one table
// (symbols, operators, spaces) or handled by name below (fractions, roots, environments ...).
// Nesting is bounded so that hostile input cannot exhaust the stack.
#include "texmath/tex_parser.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <unordered_map>

namespace quirn::texmath {
namespace {

// Turns a TeX math string into a tree of nodes. parseTex decodes and checks the text, then runs
// one Parser over it: parseList collects atoms from parseAtom and parseCommand, which call back
// into parseList for groups, fences and table cells. A Context says what may close a list, and an
// End value reports what did. The cursor, the current alphabet and the state of the current table
// row live in the Parser and are shared by its methods, so the order of reads matters. A problem
// throws ParseFailure, which parseTex turns into an error message.
constexpr int kMaxDepth = 60;

// The letter style in force while parsing. mapToAlphabet turns a typed character into the matching
// Unicode math letter, so the style ends up in the code point itself and not in a font attribute.
// BoldItalic has a second effect: boldened() marks symbols that have no bold form.
enum class Alphabet : std::uint8_t {
    Italic,
    Roman,
    Bold,
    BoldItalic, // \boldsymbol
    Blackboard,
    Script,
    Fraktur,
    Sans,
    SansItalic,
    SansBold,
    Mono,
};

// What a named symbol becomes: its code point and its spacing class. parseDelimiter also uses the
// class to decide whether the symbol may serve as a fence.
struct SymbolInfo {
    char32_t cp;
    AtomClass cls;
};

// limitsInDisplay picks between Limits::Auto and Limits::Side when parseCommand builds the
// operator node; a later \limits or \nolimits can still override that choice.
struct BigOpInfo {
    char32_t cp;
    bool limitsInDisplay;
};

// Named symbols, keyed without the backslash. parseCommand looks here before it tries anything
// else, so a name added to this table hides a command of the same name handled further down.
const std::unordered_map<std::string_view, SymbolInfo>& symbolTable() {
    using C = AtomClass;
    // Built on first use and kept for the life of the program. The keys are views of string
    // literals, which also live that long; a key made from a temporary string would dangle.
    static const std::unordered_map<std::string_view, SymbolInfo> table = {
        // Greek, lower case in math italic, upper case upright as TeX sets them
        {"alpha", {0x1D6FC, C::Ord}},
        {"beta", {0x1D6FD, C::Ord}},
        {"gamma", {0x1D6FE, C::Ord}},
        {"delta", {0x1D6FF, C::Ord}},
        {"varepsilon", {0x1D700, C::Ord}},
        {"zeta", {0x1D701, C::Ord}},
        {"eta", {0x1D702, C::Ord}},
        {"theta", {0x1D703, C::Ord}},
        {"iota", {0x1D704, C::Ord}},
        {"kappa", {0x1D705, C::Ord}},
        {"lambda", {0x1D706, C::Ord}},
        {"mu", {0x1D707, C::Ord}},
        {"nu", {0x1D708, C::Ord}},
        {"xi", {0x1D709, C::Ord}},
        {"omicron", {0x1D70A, C::Ord}},
        {"pi", {0x1D70B, C::Ord}},
        {"rho", {0x1D70C, C::Ord}},
        {"varsigma", {0x1D70D, C::Ord}},
        {"sigma", {0x1D70E, C::Ord}},
        {"tau", {0x1D70F, C::Ord}},
        {"upsilon", {0x1D710, C::Ord}},
        {"varphi", {0x1D711, C::Ord}},
        {"chi", {0x1D712, C::Ord}},
        {"psi", {0x1D713, C::Ord}},
        {"omega", {0x1D714, C::Ord}},
        {"partial", {0x1D715, C::Ord}},
        {"epsilon", {0x1D716, C::Ord}},
        {"vartheta", {0x1D717, C::Ord}},
        {"phi", {0x1D719, C::Ord}},
        {"varrho", {0x1D71A, C::Ord}},
        {"varpi", {0x1D71B, C::Ord}},
        {"Gamma", {0x0393, C::Ord}},
        {"Delta", {0x0394, C::Ord}},
        {"Theta", {0x0398, C::Ord}},
        {"Lambda", {0x039B, C::Ord}},
        {"Xi", {0x039E, C::Ord}},
        {"Pi", {0x03A0, C::Ord}},
        {"Sigma", {0x03A3, C::Ord}},
        {"Upsilon", {0x03A5, C::Ord}},
        {"Phi", {0x03A6, C::Ord}},
        {"Psi", {0x03A8, C::Ord}},
        {"Omega", {0x03A9, C::Ord}},
        // binary operators
        {"times", {0x00D7, C::Bin}},
        {"div", {0x00F7, C::Bin}},
        {"pm", {0x00B1, C::Bin}},
        {"mp", {0x2213, C::Bin}},
        {"cdot", {0x22C5, C::Bin}},
        {"ast", {0x2217, C::Bin}},
        {"circ", {0x2218, C::Bin}},
        {"bullet", {0x2219, C::Bin}},
        {"cup", {0x222A, C::Bin}},
        {"cap", {0x2229, C::Bin}},
        {"setminus", {0x2216, C::Bin}},
        {"wedge", {0x2227, C::Bin}},
        {"land", {0x2227, C::Bin}},
        {"vee", {0x2228, C::Bin}},
        {"lor", {0x2228, C::Bin}},
        {"oplus", {0x2295, C::Bin}},
        {"otimes", {0x2297, C::Bin}},
        {"star", {0x22C6, C::Bin}},
        // relations and arrows
        {"le", {0x2264, C::Rel}},
        {"leq", {0x2264, C::Rel}},
        {"ge", {0x2265, C::Rel}},
        {"geq", {0x2265, C::Rel}},
        {"leqslant", {0x2A7D, C::Rel}},
        {"geqslant", {0x2A7E, C::Rel}},
        {"ne", {0x2260, C::Rel}},
        {"neq", {0x2260, C::Rel}},
        {"approx", {0x2248, C::Rel}},
        {"equiv", {0x2261, C::Rel}},
        {"sim", {0x223C, C::Rel}},
        {"simeq", {0x2243, C::Rel}},
        {"cong", {0x2245, C::Rel}},
        {"propto", {0x221D, C::Rel}},
        {"ll", {0x226A, C::Rel}},
        {"gg", {0x226B, C::Rel}},
        {"to", {0x2192, C::Rel}},
        {"rightarrow", {0x2192, C::Rel}},
        {"leftarrow", {0x2190, C::Rel}},
        {"gets", {0x2190, C::Rel}},
        {"leftrightarrow", {0x2194, C::Rel}},
        {"Rightarrow", {0x21D2, C::Rel}},
        {"Leftarrow", {0x21D0, C::Rel}},
        {"Leftrightarrow", {0x21D4, C::Rel}},
        {"longrightarrow", {0x27F6, C::Rel}},
        {"longleftarrow", {0x27F5, C::Rel}},
        {"implies", {0x27F9, C::Rel}},
        {"impliedby", {0x27F8, C::Rel}},
        {"iff", {0x27FA, C::Rel}},
        {"mapsto", {0x21A6, C::Rel}},
        {"uparrow", {0x2191, C::Rel}},
        {"downarrow", {0x2193, C::Rel}},
        {"rightleftharpoons", {0x21CC, C::Rel}},
        {"in", {0x2208, C::Rel}},
        {"notin", {0x2209, C::Rel}},
        {"ni", {0x220B, C::Rel}},
        {"subset", {0x2282, C::Rel}},
        {"supset", {0x2283, C::Rel}},
        {"subseteq", {0x2286, C::Rel}},
        {"supseteq", {0x2287, C::Rel}},
        {"perp", {0x27C2, C::Rel}},
        {"parallel", {0x2225, C::Rel}},
        {"mid", {0x2223, C::Rel}},
        {"colon", {0x003A, C::Punct}},
        // ordinary symbols
        {"infty", {0x221E, C::Ord}},
        {"nabla", {0x2207, C::Ord}},
        {"forall", {0x2200, C::Ord}},
        {"exists", {0x2203, C::Ord}},
        {"neg", {0x00AC, C::Ord}},
        {"lnot", {0x00AC, C::Ord}},
        {"emptyset", {0x2205, C::Ord}},
        {"varnothing", {0x2205, C::Ord}},
        {"angle", {0x2220, C::Ord}},
        {"triangle", {0x25B3, C::Ord}},
        {"degree", {0x00B0, C::Ord}},
        {"prime", {0x2032, C::Ord}},
        {"hbar", {0x210F, C::Ord}},
        {"ell", {0x2113, C::Ord}},
        {"Re", {0x211C, C::Ord}},
        {"Im", {0x2111, C::Ord}},
        {"aleph", {0x2135, C::Ord}},
        {"top", {0x22A4, C::Ord}},
        {"bot", {0x22A5, C::Ord}},
        {"therefore", {0x2234, C::Rel}},
        {"because", {0x2235, C::Rel}},
        {"ldots", {0x2026, C::Inner}},
        {"dots", {0x2026, C::Inner}},
        {"cdots", {0x22EF, C::Inner}},
        {"vdots", {0x22EE, C::Ord}},
        {"ddots", {0x22F1, C::Inner}},
        {"%", {'%', C::Ord}},
        {"$", {'$', C::Ord}},
        {"&", {'&', C::Ord}},
        {"#", {'#', C::Ord}},
        {"_", {'_', C::Ord}},
        {"vert", {'|', C::Ord}},
        {"|", {0x2016, C::Ord}},
        {"Vert", {0x2016, C::Ord}},
        // delimiters
        {"{", {'{', C::Open}},
        {"}", {'}', C::Close}},
        {"lbrace", {'{', C::Open}},
        {"rbrace", {'}', C::Close}},
        {"langle", {0x27E8, C::Open}},
        {"rangle", {0x27E9, C::Close}},
        {"lfloor", {0x230A, C::Open}},
        {"rfloor", {0x230B, C::Close}},
        {"lceil", {0x2308, C::Open}},
        {"rceil", {0x2309, C::Close}},
        {"lvert", {'|', C::Open}},
        {"rvert", {'|', C::Close}},
        {"lVert", {0x2016, C::Open}},
        {"rVert", {0x2016, C::Close}},
        {"lbrack", {'[', C::Open}},
        {"rbrack", {']', C::Close}},
        {"lgroup", {0x27EE, C::Open}},
        {"rgroup", {0x27EF, C::Close}},
        {"lmoustache", {0x23B0, C::Open}},
        {"rmoustache", {0x23B1, C::Close}},
        {"ulcorner", {0x231C, C::Open}},
        {"urcorner", {0x231D, C::Close}},
        {"llcorner", {0x231E, C::Open}},
        {"lrcorner", {0x231F, C::Close}},
        {"llbracket", {0x27E6, C::Open}},
        {"rrbracket", {0x27E7, C::Close}},
        // more Greek: variants, upright capitals' italic forms and the archaic letters
        {"varkappa", {0x1D718, C::Ord}},
        {"varGamma", {0x1D6E4, C::Ord}},
        {"varDelta", {0x1D6E5, C::Ord}},
        {"varTheta", {0x1D6E9, C::Ord}},
        {"varLambda", {0x1D6EC, C::Ord}},
        {"varXi", {0x1D6EF, C::Ord}},
        {"varPi", {0x1D6F1, C::Ord}},
        {"varSigma", {0x1D6F4, C::Ord}},
        {"varUpsilon", {0x1D6F6, C::Ord}},
        {"varPhi", {0x1D6F7, C::Ord}},
        {"varPsi", {0x1D6F9, C::Ord}},
        {"varOmega", {0x1D6FA, C::Ord}},
        {"digamma", {0x03DD, C::Ord}},
        {"Digamma", {0x03DC, C::Ord}},
        {"koppa", {0x03DF, C::Ord}},
        {"Koppa", {0x03DE, C::Ord}},
        {"stigma", {0x03DB, C::Ord}},
        {"Stigma", {0x03DA, C::Ord}},
        {"sampi", {0x03E1, C::Ord}},
        {"Sampi", {0x03E0, C::Ord}},
        {"imath", {0x1D6A4, C::Ord}},
        {"jmath", {0x1D6A5, C::Ord}},
        // more ordinary symbols
        {"nexists", {0x2204, C::Ord}},
        {"complement", {0x2201, C::Ord}},
        {"wp", {0x2118, C::Ord}},
        {"mho", {0x2127, C::Ord}},
        {"eth", {0x00F0, C::Ord}},
        {"beth", {0x2136, C::Ord}},
        {"gimel", {0x2137, C::Ord}},
        {"daleth", {0x2138, C::Ord}},
        {"Finv", {0x2132, C::Ord}},
        {"Game", {0x2141, C::Ord}},
        {"hslash", {0x210F, C::Ord}},
        {"flat", {0x266D, C::Ord}},
        {"natural", {0x266E, C::Ord}},
        {"sharp", {0x266F, C::Ord}},
        {"clubsuit", {0x2663, C::Ord}},
        {"diamondsuit", {0x2662, C::Ord}},
        {"heartsuit", {0x2661, C::Ord}},
        {"spadesuit", {0x2660, C::Ord}},
        {"dagger", {0x2020, C::Bin}},
        {"ddagger", {0x2021, C::Bin}},
        {"dag", {0x2020, C::Ord}},
        {"ddag", {0x2021, C::Ord}},
        {"S", {0x00A7, C::Ord}},
        {"P", {0x00B6, C::Ord}},
        {"copyright", {0x00A9, C::Ord}},
        {"pounds", {0x00A3, C::Ord}},
        {"yen", {0x00A5, C::Ord}},
        {"euro", {0x20AC, C::Ord}},
        {"checkmark", {0x2713, C::Ord}},
        {"maltese", {0x2720, C::Ord}},
        {"surd", {0x221A, C::Ord}},
        {"backprime", {0x2035, C::Ord}},
        {"square", {0x25A1, C::Ord}},
        {"Box", {0x25A1, C::Ord}},
        {"blacksquare", {0x25A0, C::Ord}},
        {"lozenge", {0x25CA, C::Ord}},
        {"blacklozenge", {0x29EB, C::Ord}},
        {"bigstar", {0x2605, C::Ord}},
        {"measuredangle", {0x2221, C::Ord}},
        {"sphericalangle", {0x2222, C::Ord}},
        {"triangledown", {0x25BD, C::Ord}},
        {"blacktriangle", {0x25B2, C::Ord}},
        {"blacktriangledown", {0x25BC, C::Ord}},
        {"diagup", {0x2571, C::Ord}},
        {"diagdown", {0x2572, C::Ord}},
        {"infin", {0x221E, C::Ord}},
        {"Diamond", {0x25CA, C::Ord}},
        {"textdegree", {0x00B0, C::Ord}},
        {"circledR", {0x00AE, C::Ord}},
        {"circledS", {0x24C8, C::Ord}},
        {"cdotp", {0x22C5, C::Punct}},
        {"ldotp", {'.', C::Punct}},
        {"backslash", {'\\', C::Ord}},
        // more binary operators
        {"diamond", {0x22C4, C::Bin}},
        {"amalg", {0x2A3F, C::Bin}},
        {"uplus", {0x228E, C::Bin}},
        {"sqcap", {0x2293, C::Bin}},
        {"sqcup", {0x2294, C::Bin}},
        {"wr", {0x2240, C::Bin}},
        {"odot", {0x2299, C::Bin}},
        {"ominus", {0x2296, C::Bin}},
        {"oslash", {0x2298, C::Bin}},
        {"bigcirc", {0x25EF, C::Bin}},
        {"triangleleft", {0x25C1, C::Bin}},
        {"triangleright", {0x25B7, C::Bin}},
        {"lhd", {0x22B2, C::Bin}},
        {"rhd", {0x22B3, C::Bin}},
        {"unlhd", {0x22B4, C::Bin}},
        {"unrhd", {0x22B5, C::Bin}},
        {"dotplus", {0x2214, C::Bin}},
        {"ltimes", {0x22C9, C::Bin}},
        {"rtimes", {0x22CA, C::Bin}},
        {"circledast", {0x229B, C::Bin}},
        {"circledcirc", {0x229A, C::Bin}},
        {"boxplus", {0x229E, C::Bin}},
        {"boxminus", {0x229F, C::Bin}},
        {"boxtimes", {0x22A0, C::Bin}},
        {"boxdot", {0x22A1, C::Bin}},
        {"divideontimes", {0x22C7, C::Bin}},
        {"intercal", {0x22BA, C::Bin}},
        {"barwedge", {0x22BC, C::Bin}},
        {"veebar", {0x22BB, C::Bin}},
        {"curlywedge", {0x22CF, C::Bin}},
        {"curlyvee", {0x22CE, C::Bin}},
        {"centerdot", {0x22C5, C::Bin}},
        // more relations and arrows
        {"leqq", {0x2266, C::Rel}},
        {"geqq", {0x2267, C::Rel}},
        {"lesssim", {0x2272, C::Rel}},
        {"gtrsim", {0x2273, C::Rel}},
        {"lessgtr", {0x2276, C::Rel}},
        {"gtrless", {0x2277, C::Rel}},
        {"prec", {0x227A, C::Rel}},
        {"succ", {0x227B, C::Rel}},
        {"preceq", {0x2AAF, C::Rel}},
        {"succeq", {0x2AB0, C::Rel}},
        {"sqsubset", {0x228F, C::Rel}},
        {"sqsupset", {0x2290, C::Rel}},
        {"sqsubseteq", {0x2291, C::Rel}},
        {"sqsupseteq", {0x2292, C::Rel}},
        {"subsetneq", {0x228A, C::Rel}},
        {"supsetneq", {0x228B, C::Rel}},
        {"nsubseteq", {0x2288, C::Rel}},
        {"nsupseteq", {0x2289, C::Rel}},
        {"vdash", {0x22A2, C::Rel}},
        {"dashv", {0x22A3, C::Rel}},
        {"models", {0x22A7, C::Rel}},
        {"vDash", {0x22A8, C::Rel}},
        {"asymp", {0x224D, C::Rel}},
        {"bowtie", {0x22C8, C::Rel}},
        {"smile", {0x2323, C::Rel}},
        {"frown", {0x2322, C::Rel}},
        {"doteq", {0x2250, C::Rel}},
        {"approxeq", {0x224A, C::Rel}},
        {"triangleq", {0x225C, C::Rel}},
        {"coloneqq", {0x2254, C::Rel}},
        {"eqqcolon", {0x2255, C::Rel}},
        {"nless", {0x226E, C::Rel}},
        {"ngtr", {0x226F, C::Rel}},
        {"nleq", {0x2270, C::Rel}},
        {"ngeq", {0x2271, C::Rel}},
        {"nmid", {0x2224, C::Rel}},
        {"nparallel", {0x2226, C::Rel}},
        {"ncong", {0x2247, C::Rel}},
        {"nsim", {0x2241, C::Rel}},
        {"nequiv", {0x2262, C::Rel}},
        {"owns", {0x220B, C::Rel}},
        {"Uparrow", {0x21D1, C::Rel}},
        {"Downarrow", {0x21D3, C::Rel}},
        {"updownarrow", {0x2195, C::Rel}},
        {"Updownarrow", {0x21D5, C::Rel}},
        {"nearrow", {0x2197, C::Rel}},
        {"searrow", {0x2198, C::Rel}},
        {"swarrow", {0x2199, C::Rel}},
        {"nwarrow", {0x2196, C::Rel}},
        {"longleftrightarrow", {0x27F7, C::Rel}},
        {"Longrightarrow", {0x27F9, C::Rel}},
        {"Longleftarrow", {0x27F8, C::Rel}},
        {"Longleftrightarrow", {0x27FA, C::Rel}},
        {"longmapsto", {0x27FC, C::Rel}},
        {"hookrightarrow", {0x21AA, C::Rel}},
        {"hookleftarrow", {0x21A9, C::Rel}},
        {"leftharpoonup", {0x21BC, C::Rel}},
        {"leftharpoondown", {0x21BD, C::Rel}},
        {"rightharpoonup", {0x21C0, C::Rel}},
        {"rightharpoondown", {0x21C1, C::Rel}},
        {"leftrightharpoons", {0x21CB, C::Rel}},
        {"rightleftarrows", {0x21C4, C::Rel}},
        {"leftrightarrows", {0x21C6, C::Rel}},
        {"rightrightarrows", {0x21C9, C::Rel}},
        {"leftleftarrows", {0x21C7, C::Rel}},
        {"twoheadrightarrow", {0x21A0, C::Rel}},
        {"twoheadleftarrow", {0x219E, C::Rel}},
        {"rightsquigarrow", {0x21DD, C::Rel}},
        {"leadsto", {0x21DD, C::Rel}},
        {"Rrightarrow", {0x21DB, C::Rel}},
        {"Lleftarrow", {0x21DA, C::Rel}},
        {"curvearrowright", {0x21B7, C::Rel}},
        {"curvearrowleft", {0x21B6, C::Rel}},
        {"circlearrowright", {0x21BB, C::Rel}},
        {"circlearrowleft", {0x21BA, C::Rel}},
        {"upharpoonleft", {0x21BF, C::Rel}},
        {"upharpoonright", {0x21BE, C::Rel}},
        {"downharpoonleft", {0x21C3, C::Rel}},
        {"downharpoonright", {0x21C2, C::Rel}},
        {"multimap", {0x22B8, C::Rel}},
        {"Vdash", {0x22A9, C::Rel}},
        {"lll", {0x22D8, C::Rel}},
        {"ggg", {0x22D9, C::Rel}},
        {"varpropto", {0x221D, C::Rel}},
        {"between", {0x226C, C::Rel}},
        {"pitchfork", {0x22D4, C::Rel}},
        {"backsim", {0x223D, C::Rel}},
        {"thicksim", {0x223C, C::Rel}},
        {"thickapprox", {0x2248, C::Rel}},
        {"eqsim", {0x2242, C::Rel}},
        {"risingdotseq", {0x2253, C::Rel}},
        {"fallingdotseq", {0x2252, C::Rel}},
        {"Doteq", {0x2251, C::Rel}},
        {"lneq", {0x2A87, C::Rel}},
        {"gneq", {0x2A88, C::Rel}},
        {"lneqq", {0x2268, C::Rel}},
        {"gneqq", {0x2269, C::Rel}},
    };
    return table;
}

// Large operators. A true flag lets the scripts move above and below, as for \sum; a false one
// keeps them at the side, as for \int. \intop has the same code point as \int and differs just in
// that flag.
const std::unordered_map<std::string_view, BigOpInfo>& bigOpTable() {
    static const std::unordered_map<std::string_view, BigOpInfo> table = {
        {"sum", {0x2211, true}},      {"prod", {0x220F, true}},     {"coprod", {0x2210, true}},
        {"bigcup", {0x22C3, true}},   {"bigcap", {0x22C2, true}},   {"bigoplus", {0x2A01, true}},
        {"int", {0x222B, false}},     {"iint", {0x222C, false}},    {"iiint", {0x222D, false}},
        {"oint", {0x222E, false}},    {"intop", {0x222B, true}},    {"smallint", {0x222B, false}},
        {"oiint", {0x222F, false}},   {"oiiint", {0x2230, false}},  {"bigvee", {0x22C1, true}},
        {"bigwedge", {0x22C0, true}}, {"bigodot", {0x2A00, true}},  {"bigotimes", {0x2A02, true}},
        {"biguplus", {0x2A04, true}}, {"bigsqcup", {0x2A06, true}}, {"iiiint", {0x2A0C, false}},
    };
    return table;
}

// Upright operator names; true when they take limits above and below in display style.
const std::unordered_map<std::string_view, bool>& operatorNameTable() {
    // parseCommand copies the name itself into the node's text, so an entry here is both the
    // command and the word that is set. \bmod and \pmod are not entries; parseCommand builds them
    // by name.
    static const std::unordered_map<std::string_view, bool> table = {
        {"lim", true},     {"max", true},   {"min", true},    {"sup", true},    {"inf", true},     {"det", true},
        {"gcd", true},     {"Pr", true},    {"limsup", true}, {"liminf", true}, {"sin", false},    {"cos", false},
        {"tan", false},    {"cot", false},  {"sec", false},   {"csc", false},   {"arcsin", false}, {"arccos", false},
        {"arctan", false}, {"sinh", false}, {"cosh", false},  {"tanh", false},  {"log", false},    {"ln", false},
        {"lg", false},     {"exp", false},  {"deg", false},   {"dim", false},   {"ker", false},    {"arg", false},
        {"hom", false},    {"mod", false},
    };
    return table;
}

// Widths in mu, eighteenths of an em, the unit used for the amount of a Space node: \quad is 18,
// one em, and \! is -3, which pulls its neighbours together. The \kern family multiplies its em
// value by 18 to arrive at the same unit.
const std::unordered_map<std::string_view, float>& spaceTable() {
    static const std::unordered_map<std::string_view, float> table = {
        {",", 3},          {"thinspace", 3}, {":", 4},
        {">", 4},          {"medspace", 4},  {";", 5},
        {"thickspace", 5}, {"!", -3},        {"negthinspace", -3},
        {"quad", 18},      {"qquad", 36},    {" ", 6},
        {"enspace", 9},
    };
    return table;
}

// Combining marks that stand for the accents. \hat and \widehat map to the same mark, as do \tilde
// and \widetilde, so the parser builds the same node for either spelling.
const std::unordered_map<std::string_view, char32_t>& accentTable() {
    static const std::unordered_map<std::string_view, char32_t> table = {
        {"hat", 0x0302},   {"widehat", 0x0302},   {"vec", 0x20D7},   {"bar", 0x0304},
        {"tilde", 0x0303}, {"widetilde", 0x0303}, {"dot", 0x0307},   {"ddot", 0x0308},
        {"check", 0x030C}, {"acute", 0x0301},     {"grave", 0x0300}, {"breve", 0x0306},
    };
    return table;
}

// Delimiter sizes of \big, \Big, \bigg, \Bigg in em.
const std::unordered_map<std::string_view, std::pair<float, AtomClass>>& bigDelimiterTable() {
    using C = AtomClass;
    // The suffix decides the class: l gives an opening delimiter, r a closing one, m a relation,
    // and no suffix an ordinary atom. The size goes into the node's amount, so \bigl( becomes a
    // Fenced node with amount 1.2 and class Open.
    static const std::unordered_map<std::string_view, std::pair<float, AtomClass>> table = {
        {"big", {1.2f, C::Ord}},     {"Big", {1.62f, C::Ord}},     {"bigg", {2.16f, C::Ord}},
        {"Bigg", {2.7f, C::Ord}},    {"bigl", {1.2f, C::Open}},    {"Bigl", {1.62f, C::Open}},
        {"biggl", {2.16f, C::Open}}, {"Biggl", {2.7f, C::Open}},   {"bigr", {1.2f, C::Close}},
        {"Bigr", {1.62f, C::Close}}, {"biggr", {2.16f, C::Close}}, {"Biggr", {2.7f, C::Close}},
        {"bigm", {1.2f, C::Rel}},    {"Bigm", {1.62f, C::Rel}},
    };
    return table;
}

// ASCII letters alone. This decides where a command name stops: \alpha2 is the command alpha
// followed by the digit 2, and an accented letter ends a name as well.
bool isLetter(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Shifts an ASCII letter or digit by its distance from the first of its kind into the Unicode
// block of the alphabet. For x in Italic that is 0x1D44E + 23 = 0x1D465. A character without a
// form in the alphabet comes back unchanged, which parseAtom uses as the sign that no styled form
// exists. The italic flag is cleared first and set just in the Italic case.
char32_t mapToAlphabet(char32_t c, Alphabet a, bool& italic) {
    italic = false;
    const bool upper = c >= 'A' && c <= 'Z';
    const bool lower = c >= 'a' && c <= 'z';
    const bool digit = c >= '0' && c <= '9';
    switch (a) {
    case Alphabet::Italic:
        // The slot where h would fall, 0x1D455, is reserved in Unicode because the Planck constant
        // at 0x210E already is the italic h. Without this case the formula would ask for an
        // unassigned character.
        if (c == 'h') {
            italic = true;
            return 0x210E;
        }
        if (upper || lower) italic = true;
        if (upper) return 0x1D434 + (c - 'A');
        if (lower) return 0x1D44E + (c - 'a');
        return c;
    case Alphabet::Bold:
        if (upper) return 0x1D400 + (c - 'A');
        if (lower) return 0x1D41A + (c - 'a');
        if (digit) return 0x1D7CE + (c - '0');
        return c;
    case Alphabet::Blackboard:
        if (upper) {
            // These seven capitals were encoded before the double-struck block existed, so their
            // slots in the block are unassigned. The remaining capitals follow the offset rule: A
            // is 0x1D538 and B is 0x1D539.
            switch (c) {
            case 'C':
                return 0x2102;
            case 'H':
                return 0x210D;
            case 'N':
                return 0x2115;
            case 'P':
                return 0x2119;
            case 'Q':
                return 0x211A;
            case 'R':
                return 0x211D;
            case 'Z':
                return 0x2124;
            default:
                return 0x1D538 + (c - 'A');
            }
        }
        if (lower) return 0x1D552 + (c - 'a');
        if (digit) return 0x1D7D8 + (c - '0');
        return c;
    case Alphabet::Script:
        // The letters Unicode placed early in Letterlike Symbols leave holes in the block.
        switch (c) {
        case 'B':
            return 0x212C;
        case 'E':
            return 0x2130;
        case 'F':
            return 0x2131;
        case 'H':
            return 0x210B;
        case 'I':
            return 0x2110;
        case 'L':
            return 0x2112;
        case 'M':
            return 0x2133;
        case 'R':
            return 0x211B;
        case 'e':
            return 0x212F;
        case 'g':
            return 0x210A;
        case 'o':
            return 0x2134;
        default:
            break;
        }
        if (upper) return 0x1D49C + (c - 'A');
        if (lower) return 0x1D4B6 + (c - 'a');
        return c;
    case Alphabet::BoldItalic:
        if (upper) return 0x1D468 + (c - 'A');
        if (lower) return 0x1D482 + (c - 'a');
        // Unicode has no bold italic digits, so the upright bold ones stand in: 3 becomes 0x1D7CE
        // + 3 = 0x1D7D1, as under Bold.
        if (digit) return 0x1D7CE + (c - '0');
        return c;
    case Alphabet::Fraktur:
        // C, H, I, R and Z have their Fraktur forms outside the block, as with the script letters.
        // Digits have no Fraktur form and fall through to the unchanged return.
        switch (c) {
        case 'C':
            return 0x212D;
        case 'H':
            return 0x210C;
        case 'I':
            return 0x2111;
        case 'R':
            return 0x211C;
        case 'Z':
            return 0x2128;
        default:
            break;
        }
        if (upper) return 0x1D504 + (c - 'A');
        if (lower) return 0x1D51E + (c - 'a');
        return c;
    case Alphabet::Sans:
        if (upper) return 0x1D5A0 + (c - 'A');
        if (lower) return 0x1D5BA + (c - 'a');
        if (digit) return 0x1D7E2 + (c - '0');
        return c;
    case Alphabet::SansItalic:
        if (upper) return 0x1D608 + (c - 'A');
        if (lower) return 0x1D622 + (c - 'a');
        // Digits have no slanted sans form in Unicode, so they take the upright sans digits that
        // the Sans case uses.
        if (digit) return 0x1D7E2 + (c - '0');
        return c;
    case Alphabet::SansBold:
        if (upper) return 0x1D5D4 + (c - 'A');
        if (lower) return 0x1D5EE + (c - 'a');
        if (digit) return 0x1D7EC + (c - '0');
        return c;
    case Alphabet::Mono:
        if (upper) return 0x1D670 + (c - 'A');
        if (lower) return 0x1D68A + (c - 'a');
        if (digit) return 0x1D7F6 + (c - '0');
        return c;
    // Upright letters are the plain characters themselves, so nothing is shifted.
    case Alphabet::Roman:
        return c;
    }
    return c;
}

// Greek letters of the symbol table in the bold alphabets; 0 when the alphabet has no form of its
// own (the letter then stays as it is, or is overprinted for \boldsymbol).
char32_t boldGreek(char32_t cp, Alphabet a) {
    // The upright range holds the capitals such as \Gamma, the italic one the lower-case letters
    // together with \partial and variants such as \varpi. Both are plain shifts: Gamma 0x0393
    // gives 0x1D6A8 + 2 = 0x1D6AA, and under BoldItalic pi 0x1D70B gives 0x1D736 + 15 = 0x1D745.
    // Capitals stay upright under BoldItalic, and lower-case letters under Bold get 0.
    const bool upright = cp >= 0x0391 && cp <= 0x03A9;
    const bool italic = cp >= 0x1D6FC && cp <= 0x1D71B;
    if (a == Alphabet::Bold && upright) return 0x1D6A8 + (cp - 0x0391);
    if (a == Alphabet::BoldItalic && upright) return 0x1D6A8 + (cp - 0x0391);
    if (a == Alphabet::BoldItalic && italic) return 0x1D736 + (cp - 0x1D6FC);
    return 0;
}

// Spacing class of a character typed directly. parseAtom passes the character as typed, not its
// mapped form, so the class does not depend on the alphabet. The exclamation and question marks
// count as closing, as in TeX, which keeps a factorial tight against what precedes it.
AtomClass classOfChar(char32_t c) {
    switch (c) {
    case '+':
    case '-':
    case '*':
    case 0x00D7:
    case 0x00F7:
    case 0x00B1:
    case 0x2212:
    case 0x22C5:
        return AtomClass::Bin;
    case '=':
    case '<':
    case '>':
    case ':':
    case 0x2264:
    case 0x2265:
    case 0x2260:
    case 0x2248:
    case 0x2192:
    case 0x2261:
        return AtomClass::Rel;
    case ',':
    case ';':
        return AtomClass::Punct;
    case '(':
    case '[':
        return AtomClass::Open;
    case ')':
    case ']':
    case '!':
    case '?':
        return AtomClass::Close;
    default:
        return AtomClass::Ord;
    }
}

// Strict UTF-8 decoding into code points, so that the parser can index whole characters. The lead
// byte gives the length and the first bits, and each following byte adds six: E2 88 91 gives 2,
// then 0x88, then 0x2211, the summation sign. On false, out holds just what was decoded before the
// bad byte.
bool decodeUtf8(std::string_view in, std::u32string& out) {
    out.clear();
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size();) {
        const auto b = static_cast<unsigned char>(in[i]);
        int len = 0;
        char32_t cp = 0;
        if (b < 0x80) {
            cp = b;
            len = 1;
        } else if ((b & 0xE0) == 0xC0) {
            cp = b & 0x1F;
            len = 2;
        } else if ((b & 0xF0) == 0xE0) {
            cp = b & 0x0F;
            len = 3;
        } else if ((b & 0xF8) == 0xF0) {
            cp = b & 0x07;
            len = 4;
        } else {
            return false;
        }
        // A sequence cut off by the end of the input is rejected here, before the loop below would
        // read past it.
        if (i + len > in.size()) return false;
        for (int k = 1; k < len; ++k) {
            const auto c = static_cast<unsigned char>(in[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        // Surrogate halves and values past the last Unicode code point have valid bit patterns but
        // are not characters.
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        // Rejects a character written in more bytes than it needs. C1 81, for instance, decodes to
        // 0x41, which has to be the single byte A.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000)) return false;
        out.push_back(cp);
        i += len;
    }
    return true;
}

// The way back from code points to UTF-8, for command names, raw arguments and error messages. It
// does no checking of its own: what it gets comes from the formula that decodeUtf8 has already
// accepted.
std::string toUtf8(std::u32string_view s) {
    std::string out;
    for (char32_t c : s) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Thrown by Parser::fail and caught in parseTex. It carries the message through however many
// nested calls are active, so the parse methods need no error returns.
struct ParseFailure {
    std::string message;
};

// What ended a list.
enum class End : std::uint8_t { Input, Brace, Bracket, Right, Middle, Ampersand, RowBreak, EndEnv, Dollar, Paren };

// Which ends a list may have; any other is a failure. Dollar and Paren are formulas inside \text.
enum class Context : std::uint8_t { Top, Brace, Bracket, LeftRight, Cell, Dollar, Paren };

// Lengths are kept in em of the size around them; TeX's units at its 10 pt design size.
constexpr float kMaxLengthEm = 100;

// How many em one unit is, with 10 pt to the em: an inch is 72.27 pt and so 7.227, and mu is an
// eighteenth. An unknown or empty unit gives no value, which lengthOf reports as an error. Two
// letters are the longest unit it can be asked for, since lengthOf stops there.
std::optional<float> emPerUnit(std::u32string_view unit) {
    static const std::pair<std::u32string_view, float> units[] = {
        {U"em", 1.0f},         {U"ex", 0.431f},    {U"pt", 0.1f},      {U"mm", 0.28453f}, {U"cm", 2.8453f},
        {U"in", 7.227f},       {U"bp", 0.100375f}, {U"pc", 1.2f},      {U"dd", 0.107f},   {U"cc", 1.284f},
        {U"sp", 0.1f / 65536}, {U"mu", 1.0f / 18}, {U"px", 0.100375f},
    };
    for (const auto& [name, em] : units)
        if (name == unit) return em;
    return std::nullopt;
}

// The colours of the names formulas use (the CSS and dvips names people write most).
std::optional<std::uint32_t> namedColor(std::string_view name) {
    // Lookup is case-sensitive, and some names differ in that alone: red is 0xFF0000 while Red is
    // 0xED1B23. Values are given without alpha, which is added on return.
    static const std::unordered_map<std::string_view, std::uint32_t> table = {
        {"black", 0x000000},       {"white", 0xFFFFFF},       {"red", 0xFF0000},       {"green", 0x008000},
        {"blue", 0x0000FF},        {"cyan", 0x00FFFF},        {"magenta", 0xFF00FF},   {"yellow", 0xFFFF00},
        {"gray", 0x808080},        {"grey", 0x808080},        {"lightgray", 0xD3D3D3}, {"darkgray", 0xA9A9A9},
        {"orange", 0xFFA500},      {"purple", 0x800080},      {"brown", 0xA52A2A},     {"pink", 0xFFC0CB},
        {"violet", 0xEE82EE},      {"teal", 0x008080},        {"olive", 0x808000},     {"navy", 0x000080},
        {"maroon", 0x800000},      {"lime", 0x00FF00},        {"aqua", 0x00FFFF},      {"fuchsia", 0xFF00FF},
        {"silver", 0xC0C0C0},      {"gold", 0xFFD700},        {"darkgreen", 0x006400}, {"darkblue", 0x00008B},
        {"darkred", 0x8B0000},     {"darkorange", 0xFF8C00},  {"indigo", 0x4B0082},    {"crimson", 0xDC143C},
        {"salmon", 0xFA8072},      {"tomato", 0xFF6347},      {"coral", 0xFF7F50},     {"khaki", 0xF0E68C},
        {"lightblue", 0xADD8E6},   {"skyblue", 0x87CEEB},     {"royalblue", 0x4169E1}, {"steelblue", 0x4682B4},
        {"forestgreen", 0x228B22}, {"seagreen", 0x2E8B57},    {"limegreen", 0x32CD32}, {"turquoise", 0x40E0D0},
        {"tan", 0xD2B48C},         {"beige", 0xF5F5DC},       {"ivory", 0xFFFFF0},     {"lavender", 0xE6E6FA},
        {"plum", 0xDDA0DD},        {"orchid", 0xDA70D6},      {"chocolate", 0xD2691E}, {"sienna", 0xA0522D},
        {"lightgreen", 0x90EE90},  {"lightyellow", 0xFFFFE0}, {"lightpink", 0xFFB6C1}, {"goldenrod", 0xDAA520},
        {"Red", 0xED1B23},         {"Green", 0x00A64F},       {"Blue", 0x2E3192},      {"Orange", 0xF58137},
        {"Purple", 0x99479B},      {"Maroon", 0xAF3235},      {"Gray", 0x949698},      {"Black", 0x221E1F},
        {"Cyan", 0x00AEEF},        {"Magenta", 0xEC008C},     {"Yellow", 0xFFF200},    {"Brown", 0x792500},
        {"BrickRed", 0xB6321C},    {"ForestGreen", 0x009B55}, {"NavyBlue", 0x006EB8},  {"RoyalBlue", 0x0071BC},
        {"Violet", 0x58429B},      {"Emerald", 0x00A99D},     {"Goldenrod", 0xFFDF42}, {"OliveGreen", 0x3C8031},
    };
    const auto it = table.find(name);
    if (it == table.end()) return std::nullopt;
    // The alpha byte makes even black nonzero, 0xFF000000. That matters because 0 in a node's
    // colour means that none was set; parseList tests for it when it spreads a \color over a list.
    return 0xFF000000u | it->second;
}

// Takes three or six hex digits, without the leading number sign. In the short form each digit
// counts twice, so f80 is read as ff8800. Another length or a non-hex character gives no value.
std::optional<std::uint32_t> hexColor(std::string_view hex) {
    if (hex.size() != 3 && hex.size() != 6) return std::nullopt;
    std::uint32_t v = 0;
    for (char c : hex) {
        int d = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
        if (d < 0) return std::nullopt;
        v = v << 4 | static_cast<std::uint32_t>(d);
        if (hex.size() == 3) v = v << 4 | static_cast<std::uint32_t>(d);
    }
    return 0xFF000000u | v;
}

// Numbers of a colour model's components ("1,0.5,0"), each within [0, limit].
std::optional<std::uint32_t> componentColor(std::string_view spec, float limit) {
    // Walks the comma-separated parts and packs each as one byte. With limit 1, the spec 1,0.5,0
    // gives 255, then 127.5 rounded to 128, then 0, so the result is 0xFFFF8000.
    std::uint32_t v = 0;
    int count = 0;
    std::size_t at = 0;
    while (at <= spec.size() && count < 3) {
        // When no comma is left, find returns its largest value, and the minimum turns that into
        // the end of the text. The step below then puts at one past the end, which is how the loop
        // and the final check know that the last part has been read.
        const std::size_t comma = std::min(spec.find(',', at), spec.size());
        std::string part(spec.substr(at, comma - at));
        char* endp = nullptr;
        const float f = std::strtof(part.c_str(), &endp);
        // The range test is written as a negation so that NaN, which strtof can read from text,
        // fails it too. A part with no number at its start leaves endp at the beginning and is
        // refused as well.
        if (part.empty() || endp == part.c_str() || !(f >= 0 && f <= limit)) return std::nullopt;
        while (*endp == ' ') ++endp;
        if (*endp) return std::nullopt;
        v = v << 8 | static_cast<std::uint32_t>(std::lround(f / limit * 255));
        ++count;
        at = comma + 1;
    }
    // Fewer than three parts leave count short. A fourth part, or a comma after the third, leaves
    // at within the text; both are refused.
    if (count != 3 || at <= spec.size()) return std::nullopt;
    return 0xFF000000u | v;
}

// One parse of one formula. The methods share the cursor pos_: a method that reads something
// leaves it just past what it read, and a method that peeks puts it back. Row state and the
// equation counter also carry over from call to call, so a Parser is made fresh for each formula
// and is dropped after a failure, with no attempt to restore its state.
class Parser {
public:
    explicit Parser(std::u32string text) : s_(std::move(text)) {}

    // Under Context::Top a list can end in just one way, at the end of the input, so the End value
    // is not looked at.
    NodeList parseTop() {
        End end{};
        return parseList(Context::Top, end);
    }

private:
    // Marked as not returning, which lets callers end a switch case or a whole function with it,
    // without a break or a return value after it.
    [[noreturn]] static void fail(std::string message) { throw ParseFailure{std::move(message)}; }

    bool atEnd() const { return pos_ >= s_.size(); }

    // Blanks mean nothing in math, so they are dropped between tokens. A percent sign starts a
    // comment here; an escaped one is not affected, because the backslash stops this loop first.
    // The comment loop leaves the newline for the next round. Text bodies handle their blanks
    // themselves, since there they are visible.
    void skipSpaces() {
        while (!atEnd()) {
            const char32_t c = s_[pos_];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                ++pos_;
            } else if (c == '%') { // a comment runs to the end of the line
                while (!atEnd() && s_[pos_] != '\n') ++pos_;
            } else {
                break;
            }
        }
    }

    // Reads the command name after a backslash (the backslash already consumed).
    std::string readCommandName() {
        if (atEnd()) fail("a lone backslash at the end");
        std::u32string name;
        if (isLetter(s_[pos_])) {
            while (!atEnd() && isLetter(s_[pos_])) {
                if (name.size() > 40) fail("command name too long");
                name += s_[pos_++];
            }
            // A starred form (\tag*, \operatorname*, \hspace*) is a name of its own.
            if (!atEnd() && s_[pos_] == '*' && starredCommand(name)) name += s_[pos_++];
        } else {
            name += s_[pos_++];
        }
        return toUtf8(name);
    }

    // Just these names may absorb a star. For other commands the star stays in the input, so that
    // \alpha*x remains a product of alpha and x.
    static bool starredCommand(const std::u32string& name) {
        return name == U"tag" || name == U"operatorname" || name == U"hspace";
    }

    // Peeks at a command name at the current position without consuming it.
    std::string peekCommand() {
        // Yields an empty string when the cursor is not at a backslash. A backslash that ends the
        // input yields an empty string too; the failure for it comes when parseAtom really reads
        // the command.
        const std::size_t save = pos_;
        std::string name;
        if (!atEnd() && s_[pos_] == '\\') {
            ++pos_;
            if (!atEnd()) name = readCommandName();
        }
        pos_ = save;
        return name;
    }
    // To be called after peekCommand has shown a command at the cursor: it steps over one
    // character without checking that it is a backslash.
    void consumeCommand() {
        ++pos_;
        (void)readCommandName();
    }

    // Counts the active calls of parseList, parseArgument, parseAtom and parseTextBody and gives
    // the count back on scope exit. One brace group costs two levels, one for the atom and one for
    // its list. With the top list as level 1, 29 nested groups reach 59 and leave room for one
    // plain atom inside; a 30th group needs level 61 and fails.
    struct DepthGuard {
        explicit DepthGuard(int& d) : depth(d) {
            if (++depth > kMaxDepth) fail("the formula is nested too deeply");
        }
        ~DepthGuard() { --depth; }
        int& depth;
    };

    static bool mathStyleSwitch(const std::string& name) {
        return name == "displaystyle" || name == "textstyle" || name == "scriptstyle" || name == "scriptscriptstyle";
    }
    // The old-style switches that act until the end of the enclosing list. alphabetCommand holds
    // the other kind, which applies to one argument.
    static std::optional<Alphabet> alphabetSwitch(const std::string& name) {
        if (name == "rm") return Alphabet::Roman;
        if (name == "bf") return Alphabet::Bold;
        if (name == "it" || name == "mit") return Alphabet::Italic;
        if (name == "sf") return Alphabet::Sans;
        if (name == "tt") return Alphabet::Mono;
        if (name == "cal") return Alphabet::Script;
        return std::nullopt;
    }
    // The factor for a size command, or 0 when the name is not one. Callers test for a value above
    // 0, so an entry with factor 0 would go unnoticed.
    static float sizeSwitch(const std::string& name) {
        static const std::pair<std::string_view, float> sizes[] = {
            {"tiny", 0.5f},  {"scriptsize", 0.7f}, {"footnotesize", 0.8f}, {"small", 0.9f},  {"normalsize", 1.0f},
            {"large", 1.2f}, {"Large", 1.44f},     {"LARGE", 1.728f},      {"huge", 2.074f}, {"Huge", 2.488f},
        };
        for (const auto& [n, f] : sizes)
            if (n == name) return f;
        return 0;
    }

    // Reads atoms until something closes the list, consumes the closer and names it in end.
    // Whether a closer is legal depends on ctx: an ampersand ends a table cell but is an error in
    // a brace group, even when that group sits inside a cell. Scripts, primes and \limits change
    // the last node of the list instead of adding one, which is why they are handled here and not
    // in parseAtom.
    NodeList parseList(Context ctx, End& end) {
        DepthGuard guard(depth_);
        NodeList list;
        // Lines broken by \\ outside an environment, and the extra space after each.
        std::vector<NodeList> lines;
        std::vector<float> lineGaps;
        const auto finish = [&](End e) {
            end = e;
            if (lines.empty()) return std::move(list);
            lines.push_back(std::move(list));
            lineGaps.push_back(0);
            NodeList one;
            one.push_back(linesNode(std::move(lines), std::move(lineGaps)));
            return one;
        };
        for (;;) {
            skipSpaces();
            if (atEnd()) {
                // The input may run out at top level alone. In the other contexts an opener is
                // still waiting, and the message names what is missing. Since fail does not
                // return, the cases do not run into one another.
                switch (ctx) {
                case Context::Top:
                    return finish(End::Input);
                case Context::Brace:
                    fail("missing closing brace");
                case Context::Bracket:
                    fail("missing closing bracket ]");
                case Context::LeftRight:
                    fail("\\left without matching \\right");
                case Context::Cell:
                    fail("missing \\end of the environment");
                case Context::Dollar:
                case Context::Paren:
                    fail("a formula in \\text without its closing $");
                }
            }
            const char32_t c = s_[pos_];
            // A closing brace ends a brace group and nothing else. In the remaining contexts it
            // means that something opened inside the braces was not closed.
            if (c == '}') {
                if (ctx == Context::Dollar || ctx == Context::Paren) fail("a formula in \\text without its closing $");
                if (ctx != Context::Brace) fail("unexpected closing brace");
                ++pos_;
                return finish(End::Brace);
            }
            // A square bracket closes the list just in an optional argument, such as the index of
            // \sqrt. Elsewhere it falls through to parseAtom as an ordinary closing symbol, so an
            // interval like [0,1] needs no special care.
            if (c == ']' && ctx == Context::Bracket) {
                ++pos_;
                end = End::Bracket;
                return list;
            }
            if (c == '$' && ctx == Context::Dollar) {
                ++pos_;
                return finish(End::Dollar);
            }
            if (c == '&') {
                if (ctx != Context::Cell) fail("& outside an environment");
                ++pos_;
                end = End::Ampersand;
                return list;
            }
            if (c == '^' || c == '_') {
                ++pos_;
                attachScript(list, c == '^');
                continue;
            }
            if (c == '\'') {
                attachPrimes(list);
                continue;
            }
            if (c == '\\') {
                // The name is peeked at first, so that a command this list does not handle stays
                // in the input for parseAtom.
                const std::string name = peekCommand();
                if (name == "\\" || name == "newline" || name == "cr") {
                    // An optional argument and the inside of \left ... \right have no way to hold
                    // several lines, so a break there is refused.
                    if (ctx == Context::Bracket || ctx == Context::LeftRight)
                        fail("line break \\\\ outside an environment");
                    consumeCommand();
                    const float gap = name == "\\" ? readOptionalLength() : 0;
                    // In a cell the break ends the row. The gap goes through rowGap_, because the
                    // return value is the cell itself; parseEnvironment picks it up when it stores
                    // the row.
                    if (ctx == Context::Cell) {
                        rowGap_ = gap;
                        end = End::RowBreak;
                        return list;
                    }
                    lines.push_back(std::move(list));
                    // A moved-from list has no guaranteed content, so it is emptied before the
                    // next line is collected in it.
                    list.clear();
                    lineGaps.push_back(gap);
                    if (lines.size() > 1024) fail("too many lines");
                    continue;
                }
                if (name == ")" && ctx == Context::Paren) {
                    consumeCommand();
                    return finish(End::Paren);
                }
                // Just the command is consumed. The delimiter after it is still in the input and
                // is read by the \left branch of parseCommand, and the same holds for \middle.
                if (name == "right") {
                    if (ctx != Context::LeftRight) fail("\\right without matching \\left");
                    consumeCommand();
                    end = End::Right;
                    return list;
                }
                if (name == "middle") {
                    if (ctx != Context::LeftRight) fail("\\middle outside \\left ... \\right");
                    consumeCommand();
                    end = End::Middle;
                    return list;
                }
                // The name in braces is left unread. parseEnvironment compares it with the opening
                // name once the last row has been stored.
                if (name == "end") {
                    if (ctx != Context::Cell) fail("\\end without matching \\begin");
                    consumeCommand();
                    end = End::EndEnv;
                    return list;
                }
                if (name == "hline" || name == "hdashline") {
                    if (ctx != Context::Cell) fail("\\" + name + " outside an array");
                    // A rule belongs above a whole row, so it is accepted just in the first cell
                    // and before any content. rowStart_ is set by parseEnvironment for that cell
                    // and cleared here as soon as an atom is read.
                    if (!list.empty() || !rowStart_) fail("\\" + name + " must start a row");
                    consumeCommand();
                    if (hlines_.size() > 8) fail("too many rules between rows");
                    // One character for each rule, a dash for a solid one and a dot for a dashed
                    // one, so two \hline in a row give two dashes. parseEnvironment collects the
                    // string after the first cell.
                    hlines_ += name == "hline" ? '-' : '.';
                    continue;
                }
                // Switches that run to the end of the enclosing list.
                const auto alphabet = alphabetSwitch(name);
                const float size = sizeSwitch(name);
                if (alphabet || name == "color") {
                    // The rest of the list in another alphabet or colour, its atoms still spaced
                    // as neighbours of what came before.
                    consumeCommand();
                    const std::uint32_t color = name == "color" ? readColor(name) : 0;
                    const Alphabet saved = alphabet_;
                    if (alphabet) alphabet_ = *alphabet;
                    // The rest is read under the same context, so the inner call consumes the
                    // closer meant for this list and reports it in end. This call must then return
                    // at once with that same end; going on would read past the closer.
                    NodeList rest = parseList(ctx, end);
                    alphabet_ = saved;
                    for (Node& n : rest) {
                        // A colour set further in wins. In \color{red} a \color{blue} b the inner
                        // call has already made b blue, so just a still has 0 and turns red.
                        if (color && n.color == 0) n.color = color;
                        list.push_back(std::move(n));
                    }
                    rowStart_ = false;
                    return finish(end);
                }
                if (mathStyleSwitch(name) || size > 0) {
                    consumeCommand();
                    Node group;
                    group.kind = NodeKind::Group;
                    if (mathStyleSwitch(name))
                        group.style = name == "displaystyle"  ? MathStyle::Display
                                      : name == "textstyle"   ? MathStyle::Text
                                      : name == "scriptstyle" ? MathStyle::Script
                                                              : MathStyle::ScriptScript;
                    // For a style switch such as \textstyle the factor is 0, since sizeSwitch did
                    // not know the name. Unlike an alphabet or a colour, style and size are kept
                    // on a group node around the rest of the list and not on its single atoms.
                    group.sizeFactor = size;
                    group.children.push_back(parseList(ctx, end));
                    list.push_back(std::move(group));
                    rowStart_ = false;
                    return finish(end);
                }
                if (name == "limits" || name == "nolimits") {
                    consumeCommand();
                    // The check looks at the last node, so \limits may also follow a script
                    // already attached to the operator. Accepting class Op lets it work after
                    // \mathop{...} too.
                    if (list.empty() ||
                        (list.back().kind != NodeKind::BigOperator && list.back().kind != NodeKind::OperatorName &&
                         list.back().cls != AtomClass::Op))
                        fail("\\" + name + " must follow an operator");
                    list.back().limits = name == "limits" ? Limits::Above : Limits::Side;
                    continue;
                }
                // Leaves no node behind. The flag is read by numberRow when the row is complete,
                // so the command may stand anywhere in the row.
                if (name == "notag" || name == "nonumber") {
                    consumeCommand();
                    noNumber_ = true;
                    continue;
                }
                if (name == "nobreak" || name == "allowbreak" || name == "relax") {
                    consumeCommand();
                    // Just \nobreak leaves something in the list, a Space node that carries the
                    // flag; \allowbreak and \relax are read and dropped.
                    if (name == "nobreak") {
                        Node n;
                        n.kind = NodeKind::Space;
                        n.noBreak = true;
                        list.push_back(std::move(n));
                    }
                    continue;
                }
            }
            rowStart_ = false;
            list.push_back(parseAtom());
        }
    }

    // Wraps lines broken outside an environment as an array of one column, so that they take the
    // same form as a real environment. There is one gap for each row, and one more rule string
    // than rows: one above each row and one below the last, here all empty.
    Node linesNode(std::vector<NodeList> lines, std::vector<float> gaps) {
        Node n;
        n.kind = NodeKind::Array;
        n.arrayKind = ArrayKind::Lines;
        n.rows = static_cast<int>(lines.size());
        n.cols = 1;
        auto layout = std::make_shared<ArrayLayout>();
        layout->rowGapAfter = std::move(gaps);
        layout->hlines.assign(lines.size() + 1, std::string());
        n.array = std::move(layout);
        for (auto& l : lines) n.children.push_back(std::move(l));
        return n;
    }

    // A length such as "1.5em", "-3mu" or "4 pt", in em.
    float lengthOf(std::u32string_view text) {
        // Reads signs, a number and a unit, with blanks allowed between them; the whole text must
        // be used up. For 4 pt the result is 4 times 0.1, so 0.4 em. Repeated signs multiply, so
        // two minus signs cancel.
        std::size_t i = 0;
        const auto spaces = [&] {
            while (i < text.size() && text[i] == ' ') ++i;
        };
        spaces();
        float sign = 1;
        while (i < text.size() && (text[i] == '-' || text[i] == '+')) {
            if (text[i] == '-') sign = -sign;
            ++i;
            spaces();
        }
        std::string number;
        // The number stops after 16 characters. Further digits are then found where the unit
        // should be, and the length is refused.
        while (i < text.size() && ((text[i] >= '0' && text[i] <= '9') || text[i] == '.') && number.size() < 16)
            number += static_cast<char>(text[i++]);
        if (number.empty() || number == ".") fail("a length needs a number");
        spaces();
        std::u32string unit;
        while (i < text.size() && isLetter(text[i]) && unit.size() < 2) unit += text[i++];
        spaces();
        const auto em = emPerUnit(unit);
        // Leftover text counts as an unknown unit: 1emx reads em as the unit and fails because of
        // the x.
        if (!em || i != text.size()) fail("unknown unit in the length " + toUtf8(text));
        const float value = sign * std::strtof(number.c_str(), nullptr) * *em;
        // Written as a negation so that a value that is not a number is refused as well as one
        // that is too large in either direction.
        if (!(std::fabs(value) <= kMaxLengthEm)) fail("the length " + toUtf8(text) + " is too large");
        return value;
    }

    // "[1ex]" after \\: extra space below the row.
    float readOptionalLength() {
        // If no bracket follows, the cursor goes back to where it was and the gap is 0. Otherwise
        // the text up to the closing bracket must be a length.
        const std::size_t save = pos_;
        skipSpaces();
        if (atEnd() || s_[pos_] != '[') {
            pos_ = save;
            return 0;
        }
        ++pos_;
        const std::size_t start = pos_;
        while (!atEnd() && s_[pos_] != ']') ++pos_;
        if (atEnd()) fail("missing closing bracket ]");
        const float em = lengthOf(std::u32string_view(s_).substr(start, pos_ - start));
        ++pos_;
        return em;
    }

    // A length argument: "{1em}", or a bare length ("1em", "-0.5 ex").
    float readLengthArgument(const std::string& owner) {
        skipSpaces();
        if (atEnd()) fail("missing length for \\" + owner);
        if (s_[pos_] == '{') {
            ++pos_;
            const std::size_t start = pos_;
            while (!atEnd() && s_[pos_] != '}') ++pos_;
            if (atEnd()) fail("missing closing brace");
            const float em = lengthOf(std::u32string_view(s_).substr(start, pos_ - start));
            ++pos_;
            return em;
        }
        const std::size_t start = pos_;
        while (!atEnd() && (s_[pos_] == '-' || s_[pos_] == '+' || s_[pos_] == ' ')) ++pos_;
        while (!atEnd() && ((s_[pos_] >= '0' && s_[pos_] <= '9') || s_[pos_] == '.')) ++pos_;
        while (!atEnd() && s_[pos_] == ' ') ++pos_;
        // A bare length has no closing mark, so the unit is taken as at most two letters:
        // \kern1emx is a kern of 1em followed by the atom x. lengthOf then checks the piece that
        // was cut out.
        for (int k = 0; k < 2 && !atEnd() && isLetter(s_[pos_]); ++k) ++pos_;
        return lengthOf(std::u32string_view(s_).substr(start, pos_ - start));
    }

    // A braced group's characters, read as they are (colour names, column specs).
    std::string readRawGroup(const std::string& owner) {
        // Copies the characters up to the matching brace without interpreting them. Inner braces
        // are kept in the result, which a column spec such as *{3}{c} needs. The owner is used in
        // messages alone.
        skipSpaces();
        if (atEnd() || s_[pos_] != '{') fail("missing argument for \\" + owner);
        ++pos_;
        std::u32string out;
        int depth = 0;
        for (;;) {
            if (atEnd()) fail("missing closing brace");
            const char32_t c = s_[pos_++];
            if (c == '{') ++depth;
            // The comparison sees the depth before it is lowered. A brace that closes an inner
            // pair finds 1 or more and is copied; the one that closes the argument finds 0 and
            // ends the loop.
            if (c == '}' && depth-- == 0) break;
            if (out.size() > 200) fail("the argument of \\" + owner + " is too long");
            out += c;
        }
        return toUtf8(out);
    }

    std::uint32_t readColor(const std::string& owner) {
        // Reads an optional model in brackets and then the value in braces. Without a model the
        // value is a name or, with a leading number sign, hex digits. HTML takes bare hex digits,
        // rgb three parts from 0 to 1, and RGB three parts from 0 to 255. The result has its alpha
        // byte set, so it cannot be mistaken for no colour.
        skipSpaces();
        std::string model;
        if (!atEnd() && s_[pos_] == '[') {
            ++pos_;
            while (!atEnd() && s_[pos_] != ']' && model.size() < 8) model += static_cast<char>(s_[pos_++] & 0x7F);
            if (atEnd() || s_[pos_] != ']') fail("missing closing bracket ]");
            ++pos_;
        }
        std::string spec = readRawGroup(owner);
        while (!spec.empty() && spec.back() == ' ') spec.pop_back();
        while (!spec.empty() && spec.front() == ' ') spec.erase(spec.begin());
        std::optional<std::uint32_t> color;
        if (model.empty())
            color = spec.size() > 1 && spec[0] == '#' ? hexColor(std::string_view(spec).substr(1)) : namedColor(spec);
        else if (model == "HTML")
            color = hexColor(spec);
        else if (model == "rgb")
            color = componentColor(spec, 1);
        else if (model == "RGB")
            color = componentColor(spec, 255);
        else
            fail("unknown colour model " + model);
        if (!color) fail("unknown colour " + spec);
        return *color;
    }

    void attachScript(NodeList& list, bool superscript) {
        // A script needs a node to sit on. At the start of a list, or after a space or a tag, an
        // empty group is added as its base.
        if (list.empty() || list.back().kind == NodeKind::Space || list.back().kind == NodeKind::Tag) {
            Node empty;
            empty.kind = NodeKind::Group;
            empty.children.emplace_back();
            list.push_back(std::move(empty));
        }
        // The reference stays valid while the argument is parsed, because parseArgument collects
        // into a list of its own and does not touch this one.
        Node& base = list.back();
        auto& slot = superscript ? base.sup : base.sub;
        // One node has one slot above and one below. x_1^2 fills both in either order, while x^1^2
        // finds the upper slot taken and fails.
        if (slot) fail(superscript ? "double superscript" : "double subscript");
        slot = std::make_unique<NodeList>(parseArgument(superscript ? "^" : "_"));
    }

    // Unicode math fonts draw the prime already raised, so f' is f followed by the prime at the
    // same size (not a tiny superscript); a following ^ attaches to both, as in f'^2.
    void attachPrimes(NodeList& list) {
        if (list.empty() || list.back().kind == NodeKind::Space || list.back().kind == NodeKind::Tag) {
            Node empty;
            empty.kind = NodeKind::Group;
            empty.children.emplace_back();
            list.push_back(std::move(empty));
        }
        // A superscript before the prime is refused, as in x^2'. A subscript is fine: in x_1' it
        // stays on x inside the new group.
        if (list.back().sup) fail("double superscript");
        Node group;
        group.kind = NodeKind::Group;
        group.children.emplace_back();
        // The previous node moves into a new group, the primes follow it there, and the group then
        // takes its old place in the list. A later ^ finds the group as the last node, with a free
        // slot for the superscript.
        group.children[0].push_back(std::move(list.back()));
        while (!atEnd() && s_[pos_] == '\'') {
            ++pos_;
            group.children[0].push_back(symbol(0x2032, AtomClass::Ord));
        }
        list.back() = std::move(group);
    }

    // One argument: a braced group or a single token.
    NodeList parseArgument(const std::string& owner) {
        // Gives the content of a brace group without the braces, or a list of one atom. In \frac12
        // the first call takes 1 and the second takes 2. A command counts as one atom together
        // with its own arguments, so x^\frac12 is complete.
        DepthGuard guard(depth_);
        skipSpaces();
        if (atEnd()) fail("missing argument for " + owner);
        const char32_t c = s_[pos_];
        if (c == '{') {
            ++pos_;
            End end{};
            return parseList(Context::Brace, end);
        }
        // These characters close or structure the surrounding list. Taking one as an argument
        // would hide it from the parseList call that waits for it.
        if (c == '}' || c == '&' || c == '^' || c == '_' || c == '$' || c == '#' || c == ']')
            fail("missing argument for " + owner);
        if (c == '\\') {
            const std::string name = peekCommand();
            // These commands are handled by parseList and not by parseAtom, so none of them can
            // stand alone as an argument; inside braces the switches work.
            if (name == "right" || name == "end" || name == "\\" || name == "middle" || name == "hline" ||
                name == "hdashline" || name == "newline" || name == "limits" || name == "nolimits" ||
                mathStyleSwitch(name) || alphabetSwitch(name) || sizeSwitch(name) > 0 || name == "color")
                fail("missing argument for " + owner);
        }
        NodeList one;
        one.push_back(parseAtom());
        return one;
    }

    // An optional argument in brackets, as math; absent: an empty list and false.
    bool parseOptionalMath(NodeList& out) {
        // When no bracket follows, nothing but blanks has been consumed, and the caller goes on to
        // the required argument.
        skipSpaces();
        if (atEnd() || s_[pos_] != '[') return false;
        ++pos_;
        End end{};
        out = parseList(Context::Bracket, end);
        return true;
    }

    // Sets just the code point and the class; the other fields keep the defaults of Node.
    Node symbol(char32_t cp, AtomClass cls) {
        Node n;
        n.codepoint = cp;
        n.cls = cls;
        return n;
    }

    // The list becomes the one child of the group, so scripts, a style or a colour put on the node
    // apply to the list as a whole.
    Node group(NodeList list) {
        Node g;
        g.kind = NodeKind::Group;
        g.children.push_back(std::move(list));
        return g;
    }

    Node parseAtom() {
        // Expects the cursor on a character, with blanks already skipped and the end of input
        // ruled out by the caller. It consumes at least that character or fails, which is what
        // keeps the loop in parseList moving.
        DepthGuard guard(depth_);
        const char32_t c = s_[pos_];
        if (c == '{') {
            ++pos_;
            End end{};
            return group(parseList(Context::Brace, end));
        }
        if (c == '\\') {
            ++pos_;
            return parseCommand(readCommandName());
        }
        if (c == '$') fail("unexpected $ inside a formula");
        if (c == '#') fail("unexpected # in a formula");
        if (c < 0x20 || c == 0x7F) fail("a control character in the formula");
        ++pos_;
        if (c == '~') {
            Node sp;
            sp.kind = NodeKind::Space;
            // A tie is as wide as the backslash-space command, 6 mu.
            sp.amount = 6;
            return sp;
        }
        // The hyphen and the asterisk become the real minus and the centred asterisk before any
        // alphabet is applied. \operatorname later turns the minus back into a hyphen.
        if (c == '-') return boldened(symbol(0x2212, AtomClass::Bin));
        if (c == '*') return boldened(symbol(0x2217, AtomClass::Bin));
        bool italic = false;
        const char32_t mapped = mapToAlphabet(c, alphabet_, italic);
        Node n = symbol(mapped, classOfChar(c));
        n.italicLetter = italic;
        // An unchanged code point means that the alphabet has no form for this character, so under
        // \boldsymbol it must be made bold by overprinting. For x the mapping gives 0x1D482 + 23 =
        // 0x1D499, which is bold already; a plus sign stays as it is and gets the mark.
        if (mapped == c) return boldened(std::move(n));
        return n;
    }

    // Under \boldsymbol a symbol with no bold form of its own is drawn twice a hair apart.
    Node boldened(Node n) {
        if (alphabet_ == Alphabet::BoldItalic && n.kind == NodeKind::Symbol) n.poorBold = true;
        return n;
    }

    // Text mode: the characters of a braced group (or one character) as runs of text, with the
    // formulas between dollar signs inside it and the text commands that nest.
    Node parseTextArgument(const std::string& owner, TextFont font) {
        // Without a brace, one plain character is the whole argument. A command or a dollar sign
        // is not accepted there and needs braces.
        skipSpaces();
        if (atEnd() || s_[pos_] != '{') {
            if (atEnd() || s_[pos_] == '}' || s_[pos_] == '\\' || s_[pos_] == '$')
                fail("missing argument for \\" + owner);
            const char32_t c = s_[pos_++];
            if (c < 0x20) fail("a control character in the formula");
            Node t;
            t.kind = NodeKind::Text;
            t.font = font;
            t.text.assign(1, c);
            return t;
        }
        ++pos_;
        NodeList body = parseTextBody(owner, font);
        // Plain text, the common case, is returned as a single Text node. Mixed or empty content
        // becomes a group, set in text style so that formulas between dollar signs do not take on
        // a larger style from outside.
        if (body.size() == 1 && body[0].kind == NodeKind::Text) return std::move(body[0]);
        Node g = group(std::move(body));
        g.style = MathStyle::Text;
        return g;
    }

    // Adds bold to a font and keeps italic if it was there. Sans and Mono have no bold variant
    // here and come back unchanged; withItalic works the same way.
    static TextFont withBold(TextFont f) {
        return f == TextFont::Italic ? TextFont::BoldItalic : f == TextFont::Roman ? TextFont::Bold : f;
    }
    static TextFont withItalic(TextFont f) {
        return f == TextFont::Bold ? TextFont::BoldItalic : f == TextFont::Roman ? TextFont::Italic : f;
    }

    // From after an opening brace to its closing brace (consumed).
    NodeList parseTextBody(const std::string& owner, TextFont font) {
        // Characters collect in run and become a Text node when something else interrupts them.
        // The font is a parameter of this call, so a switch such as \bf lasts to the closing brace
        // and does not leak into the text around it.
        DepthGuard guard(depth_);
        NodeList out;
        std::u32string run;
        // Uses the font in force at the moment of the call, so it has to run before the font
        // changes and before another node is appended. Otherwise earlier characters would get the
        // wrong font or end up out of order.
        const auto flush = [&] {
            if (run.empty()) return;
            Node t;
            t.kind = NodeKind::Text;
            t.font = font;
            t.text = std::move(run);
            run.clear();
            out.push_back(std::move(t));
        };
        const auto nestedGroup = [&](TextFont inner) {
            skipSpaces();
            if (atEnd() || s_[pos_] != '{') fail("missing argument in \\" + owner);
            ++pos_;
            // The nodes of the nested group are appended directly, without a group around them,
            // since each Text node already carries its own font.
            NodeList nested = parseTextBody(owner, inner);
            for (auto& n : nested) out.push_back(std::move(n));
        };
        for (;;) {
            if (atEnd()) fail("missing closing brace");
            const char32_t c = s_[pos_++];
            if (c == '}') {
                flush();
                return out;
            }
            if (c == '{') {
                flush();
                NodeList nested = parseTextBody(owner, font);
                for (auto& n : nested) out.push_back(std::move(n));
                continue;
            }
            if (c == '$') {
                flush();
                End end{};
                // The formula is read by the math parser until the closing dollar sign, which it
                // consumes, and the text then goes on from there.
                Node math = group(parseList(Context::Dollar, end));
                math.style = MathStyle::Text;
                out.push_back(std::move(math));
                continue;
            }
            if (c == '\\') {
                if (atEnd()) fail("missing closing brace");
                const char32_t e = s_[pos_];
                if (e == '{' || e == '}' || e == '%' || e == '$' || e == '&' || e == '#' || e == '_') {
                    ++pos_;
                    run += e;
                    continue;
                }
                if (e == ' ' || e == '\\' || e == '\n') {
                    ++pos_;
                    run += U' ';
                    continue;
                }
                if (e == '(') {
                    ++pos_;
                    flush();
                    End end{};
                    Node math = group(parseList(Context::Paren, end));
                    math.style = MathStyle::Text;
                    out.push_back(std::move(math));
                    continue;
                }
                const std::string name = readCommandName();
                if (name == "textbf" || name == "textit" || name == "emph" || name == "textrm" || name == "textsf" ||
                    name == "texttt" || name == "textnormal" || name == "text" || name == "mbox" || name == "textup" ||
                    name == "textmd") {
                    flush();
                    // \textbf and \textit build on the current font, so one nested in the other
                    // gives bold italic. \textsf, \texttt and the upright commands replace the
                    // font, while \text, \mbox and \textmd keep it.
                    const TextFont inner = name == "textbf"                     ? withBold(font)
                                           : name == "textit" || name == "emph" ? withItalic(font)
                                           : name == "textsf"                   ? TextFont::Sans
                                           : name == "texttt"                   ? TextFont::Mono
                                           : name == "textnormal" || name == "textrm" || name == "textup"
                                               ? TextFont::Roman
                                               : font;
                    nestedGroup(inner);
                    continue;
                }
                if (name == "bf" || name == "it" || name == "rm" || name == "sf" || name == "tt") {
                    flush(); // to the end of this group
                    font = name == "bf"   ? withBold(font)
                           : name == "it" ? withItalic(font)
                           : name == "sf" ? TextFont::Sans
                           : name == "tt" ? TextFont::Mono
                                          : TextFont::Roman;
                    skipSpaces();
                    continue;
                }
                if (name == "textcolor" || name == "color") {
                    flush();
                    Node colored;
                    colored.kind = NodeKind::Group;
                    colored.color = readColor(name);
                    // \textcolor colours one braced group, after which this loop goes on. \color
                    // takes the rest of the body instead, so the nested call reads up to the
                    // closing brace that belongs to this one.
                    if (name == "textcolor") {
                        skipSpaces();
                        if (atEnd() || s_[pos_] != '{') fail("missing argument in \\" + owner);
                        ++pos_;
                        colored.children.push_back(parseTextBody(owner, font));
                        out.push_back(std::move(colored));
                        continue;
                    }
                    // \color runs to the end of this group, whose brace the rest consumes.
                    colored.children.push_back(parseTextBody(owner, font));
                    out.push_back(std::move(colored));
                    return out;
                }
                if (const char32_t sym = textSymbol(name)) {
                    run += sym;
                    if (isLetter(name.back())) skipSpaces(); // "\ldots x": the blank ends the name
                    continue;
                }
                fail("unknown command \\" + name + " in \\" + owner);
            }
            if (c == '\n' || c == '\r' || c == '\t' || c == ' ') {
                // Runs of blanks and newlines shrink to one blank, as in TeX. The test sees just
                // the current run, so after a flush the first blank counts again.
                if (run.empty() || run.back() != U' ') run += U' ';
                continue;
            }
            if (c == '~') {
                run += U'\u00A0';
                continue;
            }
            // Two hyphens make an en dash and three an em dash. With four, the first three are
            // taken as an em dash and the last stays a hyphen.
            if (c == '-' && !atEnd() && s_[pos_] == '-') {
                ++pos_;
                if (!atEnd() && s_[pos_] == '-') {
                    ++pos_;
                    run += U'\u2014';
                } else {
                    run += U'\u2013';
                }
                continue;
            }
            // A doubled quote mark becomes one curly double quote. This has to be tested before
            // the single marks below, which would otherwise turn the pair into two single quotes.
            if ((c == '`' || c == '\'') && !atEnd() && s_[pos_] == c) {
                ++pos_;
                run += c == '`' ? U'\u201C' : U'\u201D';
                continue;
            }
            if (c == '`') {
                run += U'\u2018';
                continue;
            }
            if (c == '\'') {
                run += U'\u2019';
                continue;
            }
            if (c < 0x20 || c == 0x7F) fail("a control character in the formula");
            if (run.size() > kMaxTexLength) fail("the text is too long");
            run += c;
        }
    }

    // Symbols that may appear inside \text, as plain characters added to the current run. The
    // result 0 means that the name is unknown, which the caller reports. The spacing commands are
    // Unicode space characters here and not Space nodes.
    static char32_t textSymbol(const std::string& name) {
        static const std::unordered_map<std::string_view, char32_t> table = {
            {"quad", 0x2003},
            {"qquad", 0x2001},
            {",", 0x2009},
            {";", 0x2009},
            {":", 0x2009},
            {"thinspace", 0x2009},
            {"enspace", 0x2002},
            {"ldots", 0x2026},
            {"dots", 0x2026},
            {"textellipsis", 0x2026},
            {"textbackslash", '\\'},
            {"textasciitilde", '~'},
            {"textasciicircum", '^'},
            {"textendash", 0x2013},
            {"textemdash", 0x2014},
            {"textquoteleft", 0x2018},
            {"textquoteright", 0x2019},
            {"textdegree", 0x00B0},
            {"degree", 0x00B0},
            {"S", 0x00A7},
            {"P", 0x00B6},
            {"dag", 0x2020},
            {"ddag", 0x2021},
            {"copyright", 0x00A9},
            {"pounds", 0x00A3},
            {"euro", 0x20AC},
            {"textbullet", 0x2022},
            {"ss", 0x00DF},
            {"ae", 0x00E6},
            {"AE", 0x00C6},
            {"oe", 0x0153},
            {"OE", 0x0152},
            {"o", 0x00F8},
            {"O", 0x00D8},
            {"aa", 0x00E5},
            {"AA", 0x00C5},
            {"i", 0x0131},
            {"j", 0x0237},
            {"textunderscore", '_'},
            {"textbar", '|'},
            {"textless", '<'},
            {"textgreater", '>'},
            {"checkmark", 0x2713},
            {"textregistered", 0x00AE},
        };
        const auto it = table.find(name);
        return it == table.end() ? 0 : it->second;
    }

    char32_t parseDelimiter(const std::string& owner) {
        // Returns the code point of a fence. Angle signs typed from the keyboard stand for the
        // real angle brackets, and a dot gives 0, which means that nothing is drawn on that side.
        skipSpaces();
        if (atEnd()) fail("missing delimiter after \\" + owner);
        const char32_t c = s_[pos_];
        switch (c) {
        case '(':
        case ')':
        case '[':
        case ']':
        case '|':
        case '/':
        case '<':
        case '>':
            ++pos_;
            return c == '<' ? 0x27E8 : c == '>' ? 0x27E9 : c;
        case '.':
            ++pos_;
            return 0;
        case '\\': {
            ++pos_;
            const std::string name = readCommandName();
            if (name == "backslash") return '\\';
            // The vertical arrows are relations in the symbol table and would fail the class test
            // below, so they are listed here as allowed fences.
            static const std::pair<std::string_view, char32_t> arrows[] = {
                {"uparrow", 0x2191}, {"downarrow", 0x2193}, {"updownarrow", 0x2195},
                {"Uparrow", 0x21D1}, {"Downarrow", 0x21D3}, {"Updownarrow", 0x21D5},
            };
            for (const auto& [n, cp] : arrows)
                if (n == name) return cp;
            const auto& table = symbolTable();
            const auto it = table.find(name);
            // Opening and closing symbols qualify by class. The single and double bars are
            // accepted by code point, because \vert and \| are ordinary symbols in the table.
            if (it != table.end() && (it->second.cls == AtomClass::Open || it->second.cls == AtomClass::Close ||
                                      it->second.cp == '|' || it->second.cp == 0x2016))
                return it->second.cp;
            fail("\\" + name + " is not a delimiter");
        }
        default:
            fail("missing delimiter after \\" + owner);
        }
    }

    static std::optional<Alphabet> alphabetCommand(const std::string& name) {
        static const std::pair<std::string_view, Alphabet> table[] = {
            {"mathrm", Alphabet::Roman},          {"mathup", Alphabet::Roman},
            {"mathbf", Alphabet::Bold},           {"bold", Alphabet::Bold},
            {"mathit", Alphabet::Italic},         {"mathnormal", Alphabet::Italic},
            {"boldsymbol", Alphabet::BoldItalic}, {"bm", Alphabet::BoldItalic},
            {"mathbfit", Alphabet::BoldItalic},   {"mathbb", Alphabet::Blackboard},
            {"Bbb", Alphabet::Blackboard},        {"mathcal", Alphabet::Script},
            {"mathscr", Alphabet::Script},        {"mathfrak", Alphabet::Fraktur},
            {"frak", Alphabet::Fraktur},          {"mathsf", Alphabet::Sans},
            {"mathsfit", Alphabet::SansItalic},   {"mathbfsf", Alphabet::SansBold},
            {"mathtt", Alphabet::Mono},
        };
        for (const auto& [n, a] : table)
            if (n == name) return a;
        return std::nullopt;
    }

    // Builds the node for a command whose name has just been consumed; its arguments are still in
    // the input. The tables come first and the named commands after them, and a name that matches
    // nothing ends in a failure. The order of the parseArgument calls in each branch is the order
    // of the arguments in the source, even where they are stored differently.
    Node parseCommand(const std::string& name) {
        if (const auto it = symbolTable().find(name); it != symbolTable().end()) {
            char32_t cp = it->second.cp;
            const bool greekItalic = cp >= 0x1D6FC && cp <= 0x1D71B;
            // The bold alphabets are tried first. A result of 0 means that the symbol has no bold
            // code point, and the ordinary path below then marks it for overprinting if
            // \boldsymbol is active.
            if (const char32_t bold = boldGreek(cp, alphabet_)) {
                Node n = symbol(bold, it->second.cls);
                n.italicLetter = alphabet_ == Alphabet::BoldItalic && greekItalic;
                return n;
            }
            Node n = symbol(cp, it->second.cls);
            // Marks as italic the lower-case Greek letters, the slanted capitals such as
            // \varGamma, and the dotless i and j. The other symbols count as upright.
            n.italicLetter = greekItalic || (cp >= 0x1D6E2 && cp <= 0x1D6FB) || cp == 0x1D6A4 || cp == 0x1D6A5;
            return boldened(std::move(n));
        }
        if (const auto it = spaceTable().find(name); it != spaceTable().end()) {
            Node n;
            n.kind = NodeKind::Space;
            n.amount = it->second;
            return n;
        }
        if (const auto it = bigOpTable().find(name); it != bigOpTable().end()) {
            Node n;
            n.kind = NodeKind::BigOperator;
            n.cls = AtomClass::Op;
            n.codepoint = it->second.cp;
            n.limits = it->second.limitsInDisplay ? Limits::Auto : Limits::Side;
            if (name == "smallint") n.style = MathStyle::Text;
            return n;
        }
        if (const auto it = operatorNameTable().find(name); it != operatorNameTable().end()) {
            Node n;
            n.kind = NodeKind::OperatorName;
            n.cls = AtomClass::Op;
            n.text.assign(name.begin(), name.end());
            n.limits = it->second ? Limits::Auto : Limits::Side;
            return n;
        }
        if (name == "overrightarrow" || name == "overleftarrow" || name == "overleftrightarrow") {
            Node n;
            n.kind = NodeKind::Accent;
            n.codepoint = name == "overrightarrow" ? 0x2192 : name == "overleftarrow" ? 0x2190 : 0x2194;
            // An arrow over a body uses the same node kind as an accent, and the nonzero amount is
            // what tells the two apart.
            n.amount = 1; // stretched over the whole body
            n.children.push_back(parseArgument("\\" + name));
            return n;
        }
        if (const auto it = accentTable().find(name); it != accentTable().end()) {
            Node n;
            n.kind = NodeKind::Accent;
            n.codepoint = it->second;
            n.children.push_back(parseArgument("\\" + name));
            return n;
        }
        if (const auto it = bigDelimiterTable().find(name); it != bigDelimiterTable().end()) {
            Node n;
            n.kind = NodeKind::Fenced;
            n.cls = it->second.second;
            n.amount = it->second.first;
            // Just the left fence is set and the one child is left empty, so the node stands for a
            // single delimiter of fixed size and not for a pair around a body.
            n.left = parseDelimiter(name);
            n.children.emplace_back();
            return n;
        }
        if (name == "not") return negated();
        if (name == "bmod") {
            Node n;
            n.kind = NodeKind::OperatorName;
            n.cls = AtomClass::Bin;
            n.text = U"mod";
            return n;
        }
        // Builds a group from a gap of 18 mu, an opening parenthesis, the word mod, a gap of 6 mu,
        // the argument and a closing parenthesis. \pmod n thus reads as (mod n), one em away from
        // what stands before it.
        if (name == "pmod") { // a (mod n) set off from what precedes it
            NodeList l;
            Node gap;
            gap.kind = NodeKind::Space;
            gap.amount = 18;
            l.push_back(std::move(gap));
            l.push_back(symbol('(', AtomClass::Open));
            Node mod;
            mod.kind = NodeKind::OperatorName;
            mod.text = U"mod";
            l.push_back(std::move(mod));
            Node thin;
            thin.kind = NodeKind::Space;
            thin.amount = 6;
            l.push_back(std::move(thin));
            l.push_back(group(parseArgument("\\pmod")));
            l.push_back(symbol(')', AtomClass::Close));
            return group(std::move(l));
        }
        if (name == "frac" || name == "dfrac" || name == "tfrac" || name == "cfrac" || name == "binom" ||
            name == "dbinom" || name == "tbinom") {
            Node n;
            n.kind = NodeKind::Fraction;
            n.cls = AtomClass::Inner;
            // The first letter of the name is enough to tell the style: \dfrac, \cfrac and \dbinom
            // start with d or c, \tfrac and \tbinom with t, and \frac and \binom take the style
            // around them.
            n.style = name[0] == 'd' || name[0] == 'c' ? MathStyle::Display
                      : name[0] == 't'                 ? MathStyle::Text
                                                       : MathStyle::Inherit;
            // A binomial is a fraction without its bar, between parentheses that are stored on the
            // same node.
            if (name.ends_with("binom")) {
                n.rule = false;
                n.left = '(';
                n.right = ')';
            }
            n.children.push_back(parseArgument("\\" + name));
            n.children.push_back(parseArgument("\\" + name));
            return n;
        }
        if (name == "sqrt") {
            Node n;
            n.kind = NodeKind::Radical;
            NodeList index;
            // The index comes first in the source but is stored second, and just when brackets
            // were given. The first child is the radicand in either case.
            const bool hasIndex = parseOptionalMath(index);
            n.children.push_back(parseArgument("\\sqrt"));
            if (hasIndex) n.children.push_back(std::move(index));
            return n;
        }
        if (name == "left") {
            Node n;
            n.kind = NodeKind::Fenced;
            n.cls = AtomClass::Inner;
            n.left = parseDelimiter("left");
            // Segments between \middle delimiters are children; the delimiters go in text.
            for (;;) {
                End end{};
                // Each call returns the segment up to the next \middle or \right. For \left( a
                // \middle| b \right) there are two children and one character in text, so there is
                // one more segment than there are inner delimiters.
                n.children.push_back(parseList(Context::LeftRight, end));
                if (end == End::Right) break;
                if (n.children.size() > 256) fail("too many \\middle delimiters");
                n.text.push_back(parseDelimiter("middle"));
            }
            n.right = parseDelimiter("right");
            return n;
        }
        if (name == "overline" || name == "underline") {
            Node n;
            n.kind = name == "overline" ? NodeKind::Overline : NodeKind::Underline;
            n.children.push_back(parseArgument("\\" + name));
            return n;
        }
        if (name == "text" || name == "textrm" || name == "mbox" || name == "textnormal" || name == "textup" ||
            name == "textit" || name == "emph" || name == "textbf" || name == "textsf" || name == "texttt" ||
            name == "hbox") {
            const TextFont font = name == "textit" || name == "emph" ? TextFont::Italic
                                  : name == "textbf"                 ? TextFont::Bold
                                  : name == "textsf"                 ? TextFont::Sans
                                  : name == "texttt"                 ? TextFont::Mono
                                                                     : TextFont::Roman;
            return parseTextArgument(name, font);
        }
        if (name == "operatorname" || name == "operatorname*") {
            Node n;
            n.kind = NodeKind::OperatorName;
            n.cls = AtomClass::Op;
            n.limits = name == "operatorname*" ? Limits::Auto : Limits::Side;
            const Alphabet saved = alphabet_;
            // The name is read with the upright alphabet, and the previous one is put back
            // afterwards. A failure in between skips that step, which does no harm because the
            // Parser is then finished.
            alphabet_ = Alphabet::Roman;
            NodeList body = parseArgument("\\" + name);
            alphabet_ = saved;
            // An operator's name is one word: a hyphen in it is a hyphen, not a minus.
            for (Node& part : body) {
                if (part.kind == NodeKind::Symbol && part.codepoint == 0x2212) part.codepoint = '-';
                // Greek letters come from the symbol table in italic and are not touched by the
                // Roman alphabet, so they are shifted back here: alpha 0x1D6FC becomes 0x03B1, and
                // omega 0x1D714 becomes 0x03C9.
                if (part.kind == NodeKind::Symbol && part.codepoint >= 0x1D6FC && part.codepoint <= 0x1D714) {
                    part.codepoint = 0x03B1 + (part.codepoint - 0x1D6FC); // upright Greek, as the name is
                    part.italicLetter = false;
                }
                // Without this an operator sign or a relation inside the name would keep its own
                // spacing and break the word apart. Brackets keep their class.
                if (part.cls != AtomClass::Open && part.cls != AtomClass::Close) part.cls = AtomClass::Ord;
            }
            n.children.push_back(std::move(body));
            return n;
        }
        if (name == "overset" || name == "underset" || name == "stackrel") {
            Node n;
            n.kind = NodeKind::Group;
            n.limits = Limits::Above;
            NodeList mark = parseArgument("\\" + name);
            n.children.push_back(parseArgument("\\" + name));
            const NodeList& base = n.children[0];
            // The result binds like its base: a relation stays a relation, an operator an operator.
            const bool single = base.size() == 1 && !base[0].sub && !base[0].sup;
            // Just a single atom without scripts hands its class on, so an equals sign under a
            // mark is still a relation. \stackrel makes a relation of whatever it gets, and a
            // longer base counts as an ordinary atom.
            n.cls = name == "stackrel" ? AtomClass::Rel : single ? base[0].cls : AtomClass::Ord;
            (name == "underset" ? n.sub : n.sup) = std::make_unique<NodeList>(std::move(mark));
            return n;
        }
        if (const auto alphabet = alphabetCommand(name)) {
            // Saving and restoring lets these commands nest: in \mathbf{a \mathrm{b} c} the b is
            // upright and the c is bold again.
            const Alphabet saved = alphabet_;
            alphabet_ = *alphabet;
            Node n = group(parseArgument("\\" + name));
            alphabet_ = saved;
            return n;
        }
        if (name == "pmb") {
            Node n = group(parseArgument("\\pmb"));
            n.poorBold = true;
            return n;
        }
        if (name == "mathop" || name == "mathbin" || name == "mathrel" || name == "mathord" || name == "mathopen" ||
            name == "mathclose" || name == "mathpunct" || name == "mathinner") {
            Node n = group(parseArgument("\\" + name));
            n.cls = name == "mathop"      ? AtomClass::Op
                    : name == "mathbin"   ? AtomClass::Bin
                    : name == "mathrel"   ? AtomClass::Rel
                    : name == "mathopen"  ? AtomClass::Open
                    : name == "mathclose" ? AtomClass::Close
                    : name == "mathpunct" ? AtomClass::Punct
                    : name == "mathinner" ? AtomClass::Inner
                                          : AtomClass::Ord;
            return n;
        }
        if (name == "textcolor") {
            const std::uint32_t color = readColor(name);
            Node n = group(parseArgument("\\textcolor"));
            n.color = color;
            return n;
        }
        if (name == "boxed" || name == "fbox" || name == "colorbox" || name == "fcolorbox") {
            Node n;
            n.kind = NodeKind::Framed;
            n.rule = name != "colorbox";
            // \fcolorbox has two colours, the frame first and the background second, so the order
            // of these two reads must stay as it is. \colorbox has a background and no frame.
            if (name == "fcolorbox") n.frame = readColor(name);
            if (name == "colorbox" || name == "fcolorbox") n.background = readColor(name);
            // \boxed holds a formula, set in display style. The other three hold text, in which
            // math needs dollar signs.
            if (name == "boxed") {
                Node body = group(parseArgument("\\boxed"));
                body.style = MathStyle::Display;
                n.children.emplace_back().push_back(std::move(body));
            } else {
                n.children.emplace_back().push_back(parseTextArgument(name, TextFont::Roman));
            }
            return n;
        }
        if (const char32_t cp = wideMark(name)) {
            Node n;
            n.kind = NodeKind::WideMark;
            n.codepoint = cp;
            n.under = name.starts_with("under");
            n.limits = Limits::Above;
            n.children.push_back(parseArgument("\\" + name));
            return n;
        }
        if (const char32_t cp = extensibleArrow(name)) {
            Node n;
            n.kind = NodeKind::ExtArrow;
            n.cls = AtomClass::Rel;
            n.codepoint = cp;
            NodeList below;
            // The optional text below the arrow stands first in the source, yet it is stored as
            // the second child. That child is present even when no brackets were given and is then
            // empty, so both positions can be relied on.
            parseOptionalMath(below);
            n.children.push_back(parseArgument("\\" + name));
            n.children.push_back(std::move(below));
            return n;
        }
        if (name == "cancel" || name == "bcancel" || name == "xcancel" || name == "sout") {
            Node n;
            n.kind = NodeKind::Cancel;
            n.cancel = name == "cancel"    ? CancelKind::Up
                       : name == "bcancel" ? CancelKind::Down
                       : name == "xcancel" ? CancelKind::Cross
                                           : CancelKind::Strike;
            n.children.push_back(parseArgument("\\" + name));
            return n;
        }
        if (const auto adjust = adjustment(name)) {
            Node n;
            n.kind = NodeKind::Adjust;
            n.adjust = *adjust;
            if (name == "smash") {
                skipSpaces();
                if (!atEnd() && s_[pos_] == '[') {
                    ++pos_;
                    skipSpaces();
                    if (atEnd() || (s_[pos_] != 't' && s_[pos_] != 'b')) fail("\\smash takes [t] or [b]");
                    // \smash takes t or b in brackets, which narrows the plain Smash from the
                    // table to the top or the bottom.
                    n.adjust = s_[pos_++] == 't' ? Adjustment::SmashTop : Adjustment::SmashBottom;
                    skipSpaces();
                    if (atEnd() || s_[pos_] != ']') fail("missing closing bracket ]");
                    ++pos_;
                }
            }
            if (name == "raisebox") n.amount = readLengthArgument(name);
            // The plain TeX boxes and \raisebox take text, whereas \mathrlap and its relatives
            // take math. Both kinds share the same Adjustment values, so the name decides here.
            const bool textArgument = name == "rlap" || name == "llap" || name == "clap" || name == "raisebox";
            if (textArgument)
                n.children.emplace_back().push_back(parseTextArgument(name, TextFont::Roman));
            else
                n.children.push_back(parseArgument("\\" + name));
            return n;
        }
        if (name == "rule") {
            Node n;
            n.kind = NodeKind::Rule;
            skipSpaces();
            if (!atEnd() && s_[pos_] == '[') {
                ++pos_;
                const std::size_t start = pos_;
                while (!atEnd() && s_[pos_] != ']') ++pos_;
                if (atEnd()) fail("missing closing bracket ]");
                // The optional raise is read first, then the width into amount and the height.
                // These values stay in em, unlike the amount of a Space node. The raise may be
                // negative; the two sizes may not.
                n.raise = lengthOf(std::u32string_view(s_).substr(start, pos_ - start));
                ++pos_;
            }
            n.amount = readLengthArgument(name);
            n.height = readLengthArgument(name);
            if (n.amount < 0 || n.height < 0) fail("a \\rule cannot be negative");
            return n;
        }
        if (name == "kern" || name == "mkern" || name == "hskip" || name == "mskip" || name == "hspace" ||
            name == "hspace*" || name == "mspace") {
            Node n;
            n.kind = NodeKind::Space;
            // Converts em into the mu that Space nodes use. \mkern3mu is 3/18 em, times 18 is 3,
            // the same amount as the \, command.
            n.amount = readLengthArgument(name) * 18;
            return n;
        }
        if (name == "mathchoice") {
            Node n;
            n.kind = NodeKind::Choice;
            // Four arguments, in TeX's order: display, text, script and script-script style. Which
            // one is used is left open here, so all four are parsed and stored.
            for (int i = 0; i < 4; ++i) n.children.push_back(parseArgument("\\mathchoice"));
            return n;
        }
        if (name == "tag" || name == "tag*") {
            Node n;
            n.kind = NodeKind::Tag;
            n.starred = name == "tag*";
            n.children.emplace_back().push_back(parseTextArgument(name, TextFont::Roman));
            return n;
        }
        if (name == "begin") return parseEnvironment();
        if (name == "\\" || name == "right" || name == "end" || name == "middle" || name == "hline")
            fail("unexpected \\" + name);
        fail("unknown command \\" + name);
    }

    // Braces, brackets and arrows that stretch over or under a body. 0 means that the name is not
    // one of them; whether the mark goes below is read from the under prefix by the caller.
    static char32_t wideMark(const std::string& name) {
        static const std::pair<std::string_view, char32_t> table[] = {
            {"overbrace", 0x23DE},       {"underbrace", 0x23DF},          {"overbracket", 0x23B4},
            {"underbracket", 0x23B5},    {"overparen", 0x23DC},           {"underparen", 0x23DD},
            {"overgroup", 0x23E0},       {"undergroup", 0x23E1},          {"underleftarrow", 0x2190},
            {"underrightarrow", 0x2192}, {"underleftrightarrow", 0x2194},
        };
        for (const auto& [n, cp] : table)
            if (n == name) return cp;
        return 0;
    }

    // Arrows that grow with the labels above and below them. As with wideMark, 0 means no match,
    // and parseCommand goes on to its next test.
    static char32_t extensibleArrow(const std::string& name) {
        static const std::pair<std::string_view, char32_t> table[] = {
            {"xrightarrow", 0x2192},
            {"xleftarrow", 0x2190},
            {"xleftrightarrow", 0x2194},
            {"xRightarrow", 0x21D2},
            {"xLeftarrow", 0x21D0},
            {"xLeftrightarrow", 0x21D4},
            {"xmapsto", 0x21A6},
            {"xhookrightarrow", 0x21AA},
            {"xhookleftarrow", 0x21A9},
            {"xrightharpoonup", 0x21C0},
            {"xrightharpoondown", 0x21C1},
            {"xleftharpoonup", 0x21BC},
            {"xleftharpoondown", 0x21BD},
            {"xrightleftharpoons", 0x21CC},
            {"xleftrightharpoons", 0x21CB},
            {"xrightleftarrows", 0x21C4},
            {"xleftrightarrows", 0x21C6},
            {"xtwoheadrightarrow", 0x21A0},
            {"xtwoheadleftarrow", 0x219E},
            {"xlongequal", '='},
        };
        for (const auto& [n, cp] : table)
            if (n == name) return cp;
        return 0;
    }

    static std::optional<Adjustment> adjustment(const std::string& name) {
        static const std::pair<std::string_view, Adjustment> table[] = {
            {"phantom", Adjustment::Phantom}, {"hphantom", Adjustment::HPhantom}, {"vphantom", Adjustment::VPhantom},
            {"smash", Adjustment::Smash},     {"mathrlap", Adjustment::RLap},     {"mathllap", Adjustment::LLap},
            {"mathclap", Adjustment::CLap},   {"rlap", Adjustment::RLap},         {"llap", Adjustment::LLap},
            {"clap", Adjustment::CLap},       {"raisebox", Adjustment::Raise},
        };
        for (const auto& [n, a] : table)
            if (n == name) return a;
        return std::nullopt;
    }

    // \not before a relation: the negated relation where Unicode has one, else the relation with
    // a slash through it.
    Node negated() {
        skipSpaces();
        if (atEnd() || s_[pos_] == '}' || s_[pos_] == '&' || s_[pos_] == '^' || s_[pos_] == '_')
            fail("missing relation after \\not");
        if (s_[pos_] == '\\') {
            const std::string name = peekCommand();
            if (name == "right" || name == "end" || name == "\\" || name == "middle")
                fail("missing relation after \\not");
        }
        Node base = parseAtom();
        if (base.kind == NodeKind::Symbol) {
            // Each pair holds a symbol and its negated form, compared by code point. \ne, typed or
            // built as \not=, therefore gives the same character 0x2260. An ordinary symbol stays
            // ordinary, such as \exists turning into 0x2204, and other classes become a relation.
            static const std::pair<char32_t, char32_t> pairs[] = {
                {'=', 0x2260},    {'<', 0x226E},    {'>', 0x226F},    {0x2264, 0x2270}, {0x2265, 0x2271},
                {0x2208, 0x2209}, {0x2261, 0x2262}, {0x2282, 0x2284}, {0x2283, 0x2285}, {0x2286, 0x2288},
                {0x2287, 0x2289}, {0x223C, 0x2241}, {0x2248, 0x2249}, {0x2245, 0x2247}, {0x2223, 0x2224},
                {0x2225, 0x2226}, {0x220B, 0x220C}, {0x2203, 0x2204}, {0x227A, 0x2280}, {0x227B, 0x2281},
                {0x22A2, 0x22AC}, {0x2243, 0x2244},
            };
            for (const auto& [plain, slashed] : pairs)
                if (plain == base.codepoint)
                    return symbol(slashed, base.cls == AtomClass::Ord ? AtomClass::Ord : AtomClass::Rel);
        }
        Node n;
        n.kind = NodeKind::Cancel;
        n.cancel = CancelKind::Not;
        // With no ready-made negation the atom is kept and a slash is asked for. A symbol keeps
        // its own class, and a group or another construct is treated as a relation.
        n.cls = base.kind == NodeKind::Symbol ? base.cls : AtomClass::Rel;
        n.children.emplace_back().push_back(std::move(base));
        return n;
    }

    // Returns the name exactly as written, with a star if there is one. parseEnvironment compares
    // the opening and closing names as plain strings, so a stray blank inside the braces makes
    // them differ.
    std::string readEnvironmentName(const std::string& owner) {
        skipSpaces();
        if (atEnd() || s_[pos_] != '{') fail("missing environment name after \\" + owner);
        ++pos_;
        std::u32string name;
        while (!atEnd() && s_[pos_] != '}') {
            if (name.size() > 32) fail("environment name too long");
            name += s_[pos_++];
        }
        if (atEnd()) fail("missing closing brace");
        ++pos_;
        return toUtf8(name);
    }

    // The column spec of an array: l, c, r (p{..}, m{..}, b{..} read as l), | and : between them,
    // @{...} and !{...} ignored, *{n}{spec} repeated.
    void readColumnSpec(const std::string& spec, ArrayLayout& layout, int depth = 0) {
        if (depth > 4) fail("the column spec is nested too deeply");
        // Rules seen since the last column. They are attached to the next column as the rules
        // before it, and what is left at the end becomes trailingRules. For |l|c| both columns get
        // one bar before them and one bar trails.
        std::string rules;
        for (std::size_t i = 0; i < spec.size(); ++i) {
            const char c = spec[i];
            // Reads the braced argument after the current position and moves i onto its closing
            // brace, so the main loop goes on right behind it. For p{3cm} it returns 3cm, which
            // the caller drops.
            const auto braced = [&]() {
                std::size_t j = i + 1;
                while (j < spec.size() && spec[j] == ' ') ++j;
                if (j >= spec.size() || spec[j] != '{') fail("a column type needs its argument");
                int d = 0;
                const std::size_t start = j + 1;
                for (; j < spec.size(); ++j) {
                    if (spec[j] == '{') ++d;
                    if (spec[j] == '}' && --d == 0) break;
                }
                if (j >= spec.size()) fail("missing closing brace");
                const std::string inner = spec.substr(start, j - start);
                i = j;
                return inner;
            };
            if (c == ' ') continue;
            if (c == '|' || c == ':') {
                rules += c;
            } else if (c == 'l' || c == 'c' || c == 'r' || c == 'p' || c == 'm' || c == 'b') {
                if (c == 'p' || c == 'm' || c == 'b') (void)braced();
                layout.columns.push_back({c == 'c' || c == 'r' ? c : 'l', rules});
                rules.clear();
            } else if (c == '@' || c == '!') {
                (void)braced();
            } else if (c == '*') {
                const std::string count = braced();
                const std::string repeated = braced();
                char* endp = nullptr;
                const long n = std::strtol(count.c_str(), &endp, 10);
                if (endp == count.c_str() || n < 0 || n > 64) fail("bad repeat count in the column spec");
                for (long k = 0; k < n; ++k) {
                    // Each repetition is parsed into a layout of its own and then appended. Rules
                    // at the end of one round move to the front of the next: *{3}{c|} gives three
                    // columns, the second and third with a bar before them, and a last bar that
                    // stays pending.
                    ArrayLayout part;
                    readColumnSpec(repeated, part, depth + 1);
                    if (!part.columns.empty())
                        part.columns.front().rulesBefore = rules + part.columns.front().rulesBefore;
                    rules = part.trailingRules;
                    for (auto& col : part.columns) layout.columns.push_back(std::move(col));
                }
            } else {
                fail(std::string("unknown column type ") + c);
            }
            if (layout.columns.size() > 256) fail("too many columns");
        }
        layout.trailingRules = rules;
    }

    Node parseEnvironment() {
        // Works in four steps: the name sets the kind, the fences and the column layout; the rows
        // are read cell by cell; the closing name is checked; and the grid is padded to a
        // rectangle and stored row by row. The cursor starts behind \begin and ends behind the
        // closing name.
        const std::string env = readEnvironmentName("begin");
        auto layout = std::make_shared<ArrayLayout>();
        Node array;
        array.kind = NodeKind::Array;
        char32_t left = 0, right = 0;
        std::string base = env;
        const bool starred = !base.empty() && base.back() == '*';
        if (starred) base.pop_back();
        const bool isMatrix = base == "matrix" || base == "pmatrix" || base == "bmatrix" || base == "Bmatrix" ||
                              base == "vmatrix" || base == "Vmatrix";
        if (isMatrix) {
            if (base == "pmatrix") left = '(', right = ')';
            if (base == "bmatrix") left = '[', right = ']';
            if (base == "Bmatrix") left = '{', right = '}';
            if (base == "vmatrix") left = right = '|';
            if (base == "Vmatrix") left = right = 0x2016;
            if (starred) { // matrix*[r]: every column aligned alike
                skipSpaces();
                if (!atEnd() && s_[pos_] == '[') {
                    ++pos_;
                    skipSpaces();
                    if (atEnd() || (s_[pos_] != 'l' && s_[pos_] != 'c' && s_[pos_] != 'r'))
                        fail("the column alignment of " + env + " is l, c or r");
                    const char align = static_cast<char>(s_[pos_++]);
                    skipSpaces();
                    if (atEnd() || s_[pos_] != ']') fail("missing closing bracket ]");
                    ++pos_;
                    // The number of columns is not known yet, so as many are prepared as a row may
                    // have cells, 256. The list is cut to the real width once the rows have been
                    // read.
                    for (int i = 0; i < 256; ++i) layout->columns.push_back({align, {}});
                }
            }
        } else if (env == "smallmatrix") {
            layout->small = true;
        } else if (env == "array" || env == "darray" || env == "subarray") {
            array.arrayKind = ArrayKind::Array;
            readColumnSpec(readRawGroup("begin{" + env + "}"), *layout);
            if (layout->columns.empty()) fail("the array has no columns");
            layout->displayCells = env == "darray";
            if (env == "subarray") {
                layout->small = true;
                // Switching to the Matrix kind exempts subarray from the check that a row has no
                // more cells than the spec has columns; its column list is fitted to the rows
                // instead.
                array.arrayKind = ArrayKind::Matrix;
            }
        } else if (base == "cases" || base == "dcases" || base == "rcases" || base == "drcases") {
            array.arrayKind = ArrayKind::Cases;
            // The leading d asks for display style in the cells, and the search for rcases below
            // finds both rcases and drcases. The brace stands on one side, and the other fence
            // stays 0.
            layout->displayCells = base[0] == 'd';
            layout->stretch = 1.2f;
            if (base.find("rcases") != std::string::npos) {
                layout->braceRight = true;
                right = '}';
            } else {
                left = '{';
            }
        }
        // The AMS display environments number their lines unless starred (or \notag'd).
        const bool numbered = !starred && (base == "equation" || base == "align" || base == "gather" ||
                                           base == "alignat" || base == "flalign" || base == "multline");
        // The first branch is empty on purpose in its effect: these environments were set up above
        // and just have to be kept away from the unknown-environment failure at the end of the
        // chain.
        if (isMatrix || env == "smallmatrix" || env == "array" || env == "darray" || env == "subarray" ||
            base.find("cases") != std::string::npos) {
        } else if (base == "aligned" || base == "align" || base == "split" || base == "flalign") {
            array.arrayKind = ArrayKind::Aligned;
            layout->displayCells = true;
        } else if (base == "alignedat" || base == "alignat") {
            array.arrayKind = ArrayKind::AlignedAt;
            layout->displayCells = true;
            const std::string pairs = readRawGroup("begin{" + env + "}");
            char* endp = nullptr;
            const long n = std::strtol(pairs.c_str(), &endp, 10);
            // The number must fill the whole argument and lie between 1 and 64.
            if (endp == pairs.c_str() || *endp || n < 1 || n > 64) fail(env + " needs a number of column pairs");
        } else if (base == "gathered" || base == "gather" || base == "equation" || base == "multline") {
            array.arrayKind = ArrayKind::Gathered;
            layout->displayCells = true;
        } else if (base == "eqnarray") {
            array.arrayKind = ArrayKind::Array;
            layout->displayCells = true;
            // Three fixed columns, right, centre and left. Since the kind is Array, a fourth cell
            // in a row is refused by the check further down.
            layout->columns = {{'r', {}}, {'c', {}}, {'l', {}}};
        } else {
            fail("unknown environment " + env);
        }

        // Rules and row spacing belong to this environment, not to one it sits in.
        const std::string outerHlines = std::move(hlines_);
        const float outerGap = rowGap_;
        const bool outerRowStart = rowStart_;
        std::vector<std::vector<NodeList>> grid;
        std::vector<float> gaps;
        std::vector<std::string> hlines;
        std::string bottom;
        for (;;) {
            // State of one row, reset before its first cell. The cells fill it in while they are
            // parsed, and it is read once the row is complete.
            hlines_.clear();
            rowGap_ = 0;
            noNumber_ = false;
            std::vector<NodeList> row;
            std::string above;
            End end{};
            for (;;) {
                rowStart_ = row.empty();
                NodeList cell = parseList(Context::Cell, end);
                // The rules are gathered while the first cell is being read, so they can be taken
                // just after that call. An environment nested in the cell has restored the string
                // by then.
                if (row.empty()) above = hlines_;
                row.push_back(std::move(cell));
                if (row.size() > 256) fail("too many columns");
                if (end != End::Ampersand) break;
            }
            const bool lastRow = end == End::EndEnv;
            // A trailing \\ before \end makes no extra row; the rules after it go below the last.
            if (lastRow && row.size() == 1 && row[0].empty() && !grid.empty()) {
                bottom = above;
                break;
            }
            if (numbered) numberRow(row);
            grid.push_back(std::move(row));
            hlines.push_back(above);
            // The last row is ended by \end and has no gap after it; the others take the length
            // read with their \\.
            gaps.push_back(lastRow ? 0 : rowGap_);
            if (grid.size() > 4096) fail("the environment is too large");
            if (lastRow) break;
        }
        hlines_ = outerHlines;
        rowGap_ = outerGap;
        rowStart_ = outerRowStart;
        const std::string closing = readEnvironmentName("end");
        if (closing != env) fail("\\end{" + closing + "} does not match \\begin{" + env + "}");
        int rows = static_cast<int>(grid.size());
        int cols = 0;
        for (const auto& r : grid) cols = std::max(cols, static_cast<int>(r.size()));
        // For an array the spec fixes the width: short rows are padded to it and longer ones fail.
        // The other kinds are as wide as their longest row, and a prepared column list is fitted
        // to that width.
        if (array.arrayKind == ArrayKind::Array) {
            if (cols > static_cast<int>(layout->columns.size())) fail("more cells in a row than the array has columns");
            cols = static_cast<int>(layout->columns.size());
        } else if (!layout->columns.empty()) {
            layout->columns.resize(static_cast<std::size_t>(cols));
        }
        // The limit is on the padded size, not on the cells typed: one row of 256 cells among many
        // short ones would otherwise grow into a very large grid.
        if (static_cast<long>(rows) * cols > 4096) fail("the environment is too large");
        // With the bottom string there is one more entry than rows: entry i lies above row i, and
        // the last one below the table.
        hlines.push_back(bottom);
        layout->rowGapAfter = std::move(gaps);
        layout->hlines = std::move(hlines);
        array.rows = rows;
        array.cols = cols;
        array.array = std::move(layout);
        for (auto& r : grid) {
            // Padding with empty cells makes the stored list rectangular, so the cell in row r and
            // column c is child r * cols + c. In a table three columns wide, row 1, column 2 is
            // child 5.
            r.resize(static_cast<std::size_t>(cols));
            for (auto& c : r) array.children.push_back(std::move(c));
        }
        // Without fences the array itself is the result. Otherwise it becomes the one child of a
        // Fenced node, where a side left at 0 stays blank, such as the right side of cases.
        if (left == 0 && right == 0) return array;
        Node fenced;
        fenced.kind = NodeKind::Fenced;
        fenced.cls = AtomClass::Inner;
        fenced.left = left;
        fenced.right = right;
        fenced.children.emplace_back().push_back(std::move(array));
        return fenced;
    }

    // An equation number for a row of a numbered environment that has no \tag of its own.
    void numberRow(std::vector<NodeList>& row) {
        // A tag written by hand replaces the number and does not use one up, and neither does a
        // row with \notag. Of three rows with \notag on the second, the first gets 1 and the third
        // gets 2.
        for (const NodeList& cell : row)
            for (const Node& n : cell)
                if (n.kind == NodeKind::Tag) return;
        if (noNumber_ || row.empty()) return;
        Node tag;
        tag.kind = NodeKind::Tag;
        Node number;
        number.kind = NodeKind::Text;
        const std::string digits = std::to_string(++equationNumber_);
        number.text.assign(digits.begin(), digits.end());
        tag.children.emplace_back().push_back(std::move(number));
        // The number travels as a Tag node at the end of the last cell, the same node kind that
        // \tag produces.
        row.back().push_back(std::move(tag));
    }

    std::u32string s_;
    // Index of the next unread character. Peeking saves and restores it; in other places it just
    // moves forward.
    std::size_t pos_ = 0;
    int equationNumber_ = 0; // the numbers of numbered environments run on through the formula
    bool noNumber_ = false;  // \notag in the current row
    int depth_ = 0;
    // Read by parseAtom and parseCommand for each symbol. Code that changes it must put the old
    // value back, or the change would leak out of its argument or list.
    Alphabet alphabet_ = Alphabet::Italic;
    std::string hlines_;    // \hline and \hdashline read at the start of the current row
    float rowGap_ = 0;      // the [length] of the \\ that ended the current row
    bool rowStart_ = false; // the current cell is the first of its row and nothing is in it yet
};

// True for an empty text as well. A formula that holds just a comment gets past this test and is
// caught after parsing, when the node list turns out empty.
bool onlySpaces(std::u32string_view s) {
    for (char32_t c : s)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
    return true;
}

} // namespace

// The entry point. Checks that need no parsing come first, each with its own message, and the
// Parser sees just valid, nonblank text of limited length. On failure the result holds a message
// and no nodes.
ParseResult parseTex(std::string_view utf8) {
    ParseResult result;
    std::u32string text;
    if (!decodeUtf8(utf8, text)) {
        result.error = "the formula is not valid UTF-8";
        return result;
    }
    if (onlySpaces(text)) {
        result.error = "empty formula";
        return result;
    }
    // Counted in characters after decoding, not in bytes, so a formula in a non-Latin script gets
    // the same room as an ASCII one.
    if (text.size() > kMaxTexLength) {
        result.error = "the formula is too long";
        return result;
    }
    try {
        // The text is moved into the Parser, so it must not be used after this line.
        Parser parser(std::move(text));
        result.nodes = parser.parseTop();
        if (result.nodes.empty()) result.error = "empty formula";
    } catch (const ParseFailure& f) {
        result.nodes.clear();
        result.error = f.message;
    }
    return result;
}

} // namespace quirn::texmath
