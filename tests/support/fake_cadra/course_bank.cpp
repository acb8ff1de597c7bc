/*
 * Builds the whole data set of a fake learning service in memory from one JSON course fixture.
 * load walks courses, subjects, chapters and topics in fixture order; for each topic it draws
 * questions, shuffles the right option into place, and writes a lesson from the same drawn
 * questions, with narration when the topic asks for a full lesson. Questions come either from a
 * named template, which turns seeded random numbers into a text, an answer, wrong answers and the
 * working, or from the topic's own facts. The topic id seeds the generator, so a topic that keeps
 * its id and template keeps its questions between runs. Templates are looked up in drawQuestions
 * first, and writeLesson relies on that check having passed. Afterwards topic and questionsOf only
 * read what load stored.
 */
#include "support/fake_cadra/course_bank.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <numeric>
#include <sstream>
#include <stdexcept>

namespace quirn::test {

using Json = CourseBank::Json;

namespace {

// A small deterministic generator: the same topic always gets the same questions.
struct Draw {
    // The whole state of the generator. Every in or pick advances it by one step, so adding,
    // removing or reordering a draw inside a template changes all the numbers that follow.
    uint64_t s;
    // The seed goes through one step here and another before the first value is taken, so
    // neighbouring topic ids such as 301 and 302 do not hand out their raw seeds. The unsigned
    // arithmetic wraps by definition, which the generator depends on.
    explicit Draw(uint64_t seed) : s(seed * 6364136223846793005ULL + 1442695040888963407ULL) {}
    // Takes the upper 31 bits, because the low bits of a generator of this kind repeat in short
    // cycles, then reduces them to the range. in(2, 10) has 9 values, so a remainder of 4 gives 6.
    // The remainder becomes an int before lo is added, which lets lo be negative. hi must not be
    // below lo: one less would make the divisor zero.
    int in(int lo, int hi) { // lo..hi inclusive
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return lo + int((s >> 33) % uint64_t(hi - lo + 1));
    }
    // Uses up one draw like in does. The list must hold at least one value, and repeating a value
    // in it makes that value likelier.
    template <typename T> T pick(std::initializer_list<T> values) {
        return *(values.begin() + in(0, int(values.size()) - 1));
    }
};

// Text of a number as questions and options show it: whole numbers without a point, others with at
// most two decimals. 2.5 goes through "2.50" and comes out as "2.5". Two values that round to the
// same text count as equal in slips, which compares these strings.
std::string num(double v) {
    // The tolerance absorbs the rounding error of binary fractions, so a product such as 0.3 × 3 ×
    // 10 prints as 9 even when the double is not exactly 9.
    if (std::fabs(v - std::round(v)) < 1e-9) return std::to_string(int64_t(std::llround(v)));
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    std::string s = text;
    while (s.back() == '0') s.pop_back();
    // The point stops the loop above from eating zeros of the whole part: 10.001 is formatted as
    // "10.00", shrinks to "10." and ends here as "10".
    if (s.back() == '.') s.pop_back();
    return s;
}

// Reduces by the greatest common divisor so that equal values give equal text, which the duplicate
// checks of the dice and fractions templates need. 6 over 36 becomes "1/6", 36 over 36 becomes
// "1". d must not be zero.
std::string fraction(int n, int d) {
    const int g = std::gcd(n, d);
    n /= g;
    d /= g;
    return d == 1 ? std::to_string(n) : std::to_string(n) + "/" + std::to_string(d);
}

// One drawn question: its text, the right answer, three wrong ones and the working.
struct Drawn {
    // The answer already carries its unit, in the same form as the wrong ones, since these strings
    // become the options unchanged.
    std::string text, answer;
    // Holds three entries for every question made here, none equal to the answer. load relies on
    // the count when it inserts the answer at place 0 to 3.
    std::vector<std::string> wrong;
    std::string solution;
};

using Template = std::function<Drawn(Draw&)>;

// The wrong answers for a numeric question: the given slips, then near misses until three
// distinct ones differ from the answer.
std::vector<std::string> slips(double answer, std::initializer_list<double> tries, const std::string& unit) {
    // Order matters: the slips come first, in the order the template lists them, and near misses
    // fill only the places left over.
    std::vector<std::string> out;
    // Compared as finished text rather than as a number, because two options that read the same
    // would leave the reader with two right answers even if the doubles differ.
    const std::string right = num(answer) + unit;
    auto add = [&](double v) {
        const std::string s = num(v) + unit;
        if (v >= 0 && s != right && std::find(out.begin(), out.end(), s) == out.end() && out.size() < 3)
            out.push_back(s);
    };
    for (double t : tries) add(t);
    // Steps upwards by a tenth of the answer, rounded, and by at least 1, so an answer of 50
    // offers 55, 60, 65 and an answer of 5 offers 6, 7, 8. The loop ends even for a negative
    // answer, since the values keep rising: from −12 the first ones accepted are 0, 1 and 2.
    for (int k = 1; out.size() < 3; ++k) add(answer + k * std::max(1.0, std::round(std::fabs(answer) / 10)));
    return out;
}

// Formats the answer with the same num and unit that slips uses for its comparison; if the two
// ever differed, the right answer could turn up among the wrong ones.
Drawn numeric(std::string text, double answer, const std::string& unit, std::initializer_list<double> tries,
              std::string solution) {
    return {std::move(text), num(answer) + unit, slips(answer, tries, unit), std::move(solution)};
}

// The table is built on the first call and shared from then on, so callers get a reference that
// stays valid. The makers keep no state between calls; their numbers come from the Draw passed in.
// Most work backwards from a chosen result, so that the division or root in the question comes out
// even. The keys are the names a fixture puts in a topic's "template" field, so renaming one
// breaks the fixtures that use it.
const std::map<std::string, std::pair<std::string, Template>>& templates() {
    // name -> (the rule as TeX, for the lesson; the question maker)
    static const std::map<std::string, std::pair<std::string, Template>> table{
        {"suvat_v",
         {"v = u + at",
          [](Draw& r) {
              // The draws run left to right, one per declarator, so their order is fixed. With u =
              // 4, a = 3, t = 5 the answer is 19 m/s and the slips are 15 (u forgotten), 23 (u and
              // a swapped) and 12 (everything added).
              const int u = r.pick({0, 2, 4, 5, 10}), a = r.in(1, 5), t = r.in(2, 10);
              return numeric("A cart starts at " + num(u) + " m/s and speeds up at " + num(a) + " m/s² for " + num(t) +
                                 " s. What is its final velocity?",
                             u + a * t, " m/s", {double(a * t), double(u * t + a), double(u + a + t)},
                             "v = u + at = " + num(u) + " + " + num(a) + " × " + num(t) + " = " + num(u + a * t) +
                                 " m/s");
          }}},
        {"suvat_s",
         {"s = ut + \\frac{1}{2}at^2",
          [](Draw& r) {
              // An even a keeps ½at² whole. u = 2, a = 4, t = 3 gives 6 + 18 = 24 m, with slips 42
              // (no half), 19 and 18 (t not squared). The + 1 in the second slip keeps it apart
              // from the answer when u is 0.
              const int u = r.pick({0, 2, 5}), a = r.pick({2, 4, 6}), t = r.in(2, 5);
              const double s = u * t + 0.5 * a * t * t;
              return numeric("A body moving at " + num(u) + " m/s accelerates at " + num(a) + " m/s² for " + num(t) +
                                 " s. How far does it go in that time?",
                             s, " m", {double(u * t + a * t * t), 0.5 * a * t * t + 1, double(u * t + a * t)},
                             "s = ut + ½at² = " + num(u) + " × " + num(t) + " + ½ × " + num(a) + " × " + num(t) +
                                 "² = " + num(s) + " m");
          }}},
        {"speed",
         {"\\text{speed} = \\frac{d}{t}",
          [](Draw& r) {
              // Draws the speed and multiplies up to the distance, so the division is exact: v =
              // 60 and t = 3 ask about 180 km in 3 h.
              const int v = r.in(4, 30) * 5, t = r.in(2, 6);
              return numeric("A bus covers " + num(v * t) + " km in " + num(t) + " h. What is its average speed?", v,
                             " km/h", {double(v * t * t), double(v + t), double(v * t - t)},
                             "speed = distance ÷ time = " + num(v * t) + " ÷ " + num(t) + " = " + num(v) + " km/h");
          }}},
        {"newton_f",
         {"F = ma",
          [](Draw& r) {
              const int m = r.in(2, 20), a = r.in(1, 6);
              // The last slip divides by a double on purpose; 7 ÷ 2 in integers would give 3
              // instead of 3.5.
              return numeric("What force gives a " + num(m) + " kg mass an acceleration of " + num(a) + " m/s²?", m * a,
                             " N", {double(m + a), double(2 * m * a), m / double(a)},
                             "F = ma = " + num(m) + " × " + num(a) + " = " + num(m * a) + " N");
          }}},
        {"friction",
         {"f = \\mu N = \\mu mg",
          [](Draw& r) {
              // Runs from 0.1 to 0.5 in tenths. With μ = 0.2 and m = 5 the friction is 10 N, and
              // the slips are 1 (g left out), 50 (μ left out) and 5 (half).
              const double mu = r.in(1, 5) / 10.0;
              const int m = r.in(2, 10);
              return numeric("A " + num(m) + " kg box rests on a floor with μ = " + num(mu) +
                                 ". What is the limiting friction? (g = 10 m/s²)",
                             mu * m * 10, " N", {mu * m, double(m * 10), mu * m * 5},
                             "f = μmg = " + num(mu) + " × " + num(m) + " × 10 = " + num(mu * m * 10) + " N");
          }}},
        {"circular",
         {"a = \\frac{v^2}{r}",
          [](Draw& r) {
              // Some pairs make a slip equal the answer. v = 4 on radius 2 gives 8, as does v × r,
              // so that slip is dropped and the options become 2, 4 and the near miss 9.
              const int v = r.pick({2, 4, 6, 8, 10}), rad = r.pick({1, 2, 4});
              return numeric("A ball moves at " + num(v) + " m/s on a circle of radius " + num(rad) +
                                 " m. What is its centripetal acceleration?",
                             double(v * v) / rad, " m/s²", {double(v) / rad, double(v * rad), 2.0 * v / rad},
                             "a = v²/r = " + num(v) + "² ÷ " + num(rad) + " = " + num(double(v * v) / rad) + " m/s²");
          }}},
        {"work",
         {"W = Fd",
          [](Draw& r) {
              const int f = r.in(1, 10) * 5, d = r.in(2, 10);
              return numeric("A " + num(f) + " N force pushes a crate " + num(d) +
                                 " m along its own direction. How much work does it do?",
                             f * d, " J", {double(f + d), double(f) / d, f * d / 2.0},
                             "W = Fd = " + num(f) + " × " + num(d) + " = " + num(f * d) + " J");
          }}},
        {"kinetic",
         {"E_k = \\frac{1}{2}mv^2",
          [](Draw& r) {
              // An even mass keeps ½mv² whole: m = 4 and v = 5 give 50 J, against slips of 100 (no
              // half), 10 (v not squared) and 20 (both).
              const int m = r.in(1, 5) * 2, v = r.in(2, 10);
              return numeric("What is the kinetic energy of a " + num(m) + " kg ball moving at " + num(v) + " m/s?",
                             0.5 * m * v * v, " J", {double(m * v * v), 0.5 * m * v, double(m * v)},
                             "E = ½mv² = ½ × " + num(m) + " × " + num(v) + "² = " + num(0.5 * m * v * v) + " J");
          }}},
        {"power",
         {"P = \\frac{W}{t}",
          [](Draw& r) {
              const int p = r.in(1, 10) * 50, t = r.in(2, 10);
              return numeric("A motor does " + num(p * t) + " J of work in " + num(t) + " s. What is its power?", p,
                             " W", {double(p * t * t), double(p * t - t), double(p + t)},
                             "P = W ÷ t = " + num(p * t) + " ÷ " + num(t) + " = " + num(p) + " W");
          }}},
        {"ohm",
         {"V = IR",
          [](Draw& r) {
              const int i = r.in(1, 5), res = r.in(2, 20);
              return numeric("A current of " + num(i) + " A flows through a " + num(res) +
                                 " Ω resistor. What is the voltage across it?",
                             i * res, " V", {double(i + res), double(res) / i, double(i) / res},
                             "V = IR = " + num(i) + " × " + num(res) + " = " + num(i * res) + " V");
          }}},
        {"electric_power",
         {"P = VI",
          [](Draw& r) {
              // With 12 V and 1 A two slips equal the answer of 12 W, which leaves only 13. The
              // near misses then start at 13, which is a repeat, and go on to 14 and 15.
              const int v = r.pick({6, 12, 24, 230}), i = r.in(1, 5);
              return numeric("A device on a " + num(v) + " V supply draws " + num(i) + " A. What power does it use?",
                             v * i, " W", {double(v) / i, double(v + i), double(v * i * i)},
                             "P = VI = " + num(v) + " × " + num(i) + " = " + num(v * i) + " W");
          }}},
        {"moles",
         {"n = \\frac{m}{M}",
          [](Draw& r) {
              // Static, so the list is built once and the name bound below refers to an entry that
              // stays alive. The molar mass in each text must match the number beside it, as the
              // working uses only the number.
              static const std::vector<std::pair<std::string, double>> substances{
                  {"water (H₂O, M = 18 g/mol)", 18},
                  {"carbon dioxide (CO₂, M = 44 g/mol)", 44},
                  {"methane (CH₄, M = 16 g/mol)", 16},
                  {"ammonia (NH₃, M = 17 g/mol)", 17},
                  {"oxygen (O₂, M = 32 g/mol)", 32}};
              const auto& [name, molar] = substances[size_t(r.in(0, int(substances.size()) - 1))];
              // The amount is chosen first and the mass computed from it. 2 mol of water ask about
              // 36 g, and the middle slip reduces to 10 ÷ n, here 5.
              const int n = r.in(1, 5);
              return numeric("How many moles are there in " + num(n * molar) + " g of " + name + "?", n, " mol",
                             {double(n + 1), molar / (n * molar) * 10, double(n * 2)},
                             "n = m ÷ M = " + num(n * molar) + " ÷ " + num(molar) + " = " + num(n) + " mol");
          }}},
        {"molarity",
         {"c = \\frac{n}{V}",
          [](Draw& r) {
              const double n = r.in(1, 6) * 0.5, v = r.pick({0.5, 1.0, 2.0});
              return numeric(num(n) + " mol of salt is dissolved to make " + num(v) +
                                 " L of solution. What is its molarity?",
                             n / v, " mol/L", {n * v, n / v + 0.5, v / n},
                             "c = n ÷ V = " + num(n) + " ÷ " + num(v) + " = " + num(n / v) + " mol/L");
          }}},
        {"boyle",
         {"P_1V_1 = P_2V_2",
          [](Draw& r) {
              // p2 is drawn as a multiple of p1, so the integer division for v1 is exact: p1 = 2,
              // v2 = 3 and a factor of 4 give p2 = 8 and v1 = 12. The factor is at least 2, so the
              // gas really is squeezed to half its volume or less.
              const int p1 = r.in(1, 4), v2 = r.pick({2, 3, 4}), p2 = r.in(2, 6) * p1, v1 = p2 * v2 / p1;
              return numeric("A gas at " + num(p1) + " atm fills " + num(v1) +
                                 " L. At the same temperature it is "
                                 "squeezed into " +
                                 num(v2) + " L. What is its new pressure?",
                             p2, " atm", {double(p1 * v2) / v1, double(p1 + v2), double(p2 + p1)},
                             "P₂ = P₁V₁ ÷ V₂ = " + num(p1) + " × " + num(v1) + " ÷ " + num(v2) + " = " + num(p2) +
                                 " atm");
          }}},
        {"quadratic",
         {"x^2 - (\\alpha + \\beta)x + \\alpha\\beta = 0",
          [](Draw& r) {
              // Starts from the two roots and builds the equation from them, so that it factors
              // over the integers. The two lines below move a first root of 0 to 7, and a second
              // root that is 0 or repeats the first to two above it: 3 and 3 become 3 and 5.
              int p = r.in(-6, 6), q = r.in(-6, 6);
              if (p == 0) p = 7;
              if (q == 0 || q == p) q = p + 2;
              const int b = -(p + q), c = p * q;
              // Writes one signed term of the equation. A zero coefficient leaves the term out,
              // and a coefficient of 1 is hidden before x but kept for the constant, where x is
              // the empty string. Roots 4 and −4 give b = 0 and c = −16, which reads x² − 16 = 0.
              auto term = [](int k, const char* x) {
                  if (k == 0) return std::string();
                  return std::string(k < 0 ? " − " : " + ") +
                         (std::abs(k) == 1 && *x ? "" : std::to_string(std::abs(k))) + x;
              };
              const std::string eq = "x²" + term(b, "x") + term(c, "") + " = 0";
              return numeric("What is the sum of the roots of " + eq + "?", p + q, "",
                             {double(-(p + q)), double(p * q), double(p - q)},
                             "For x² + bx + c = 0 the roots add up to −b. Here b = " + num(b) + ", so the sum is " +
                                 num(p + q) + " (the roots are " + num(p) + " and " + num(q) + ").");
          }}},
        {"linear",
         {"ax + b = c \\Rightarrow x = \\frac{c - b}{a}",
          [](Draw& r) {
              // c is computed from the chosen x, so the solution is a whole number: a = 3, x = 4,
              // b = 5 give 3x + 5 = 17. The slips are 12 (not divided by a), 7.33 (b added instead
              // of taken away) and 5.
              const int a = r.in(2, 9), x = r.in(1, 9), b = r.in(1, 12), c = a * x + b;
              return numeric("Solve " + num(a) + "x + " + num(b) + " = " + num(c) + ".", x, "",
                             {double(c - b), double(c + b) / a, double(x + 1)},
                             num(a) + "x = " + num(c) + " − " + num(b) + " = " + num(c - b) + ", so x = " + num(c - b) +
                                 " ÷ " + num(a) + " = " + num(x));
          }}},
        {"ap_nth",
         {"a_n = a + (n - 1)d",
          [](Draw& r) {
              const int a = r.in(1, 10), d = r.in(2, 7), n = r.in(5, 20);
              // With a = 3, d = 4 and n = 10 the term is 39. The first two slips, 43 and 35, are
              // the neighbouring terms that come from counting n or n − 2 steps instead of n − 1.
              return numeric("An arithmetic progression starts " + num(a) + ", " + num(a + d) + ", " + num(a + 2 * d) +
                                 ", … What is its term number " + num(n) + "?",
                             a + (n - 1) * d, "", {double(a + n * d), double(a + (n - 2) * d), double(a * n)},
                             "aₙ = a + (n − 1)d = " + num(a) + " + " + num(n - 1) + " × " + num(d) + " = " +
                                 num(a + (n - 1) * d));
          }}},
        {"ap_sum",
         {"S_n = \\frac{n}{2}(2a + (n - 1)d)",
          [](Draw& r) {
              const int a = r.in(1, 9), d = r.in(1, 5), n = r.in(5, 15);
              // The halving loses nothing in integers: when n is odd, n − 1 is even, which makes
              // the bracket even. a = 2, d = 3, n = 5 give 5 × 16 ÷ 2 = 40.
              const int s = n * (2 * a + (n - 1) * d) / 2;
              return numeric("What is the sum of the first " + num(n) + " terms of " + num(a) + ", " + num(a + d) +
                                 ", " + num(a + 2 * d) + ", …?",
                             s, "", {double(n * (a + (n - 1) * d)), double(s - a), double(a + (n - 1) * d)},
                             "Sₙ = n/2 × (2a + (n − 1)d) = " + num(n) + "/2 × (" + num(2 * a) + " + " +
                                 num((n - 1) * d) + ") = " + num(s));
          }}},
        {"gp_nth",
         {"a_n = ar^{n-1}",
          [](Draw& r) {
              const int a = r.in(1, 5), q = r.pick({2, 3}), n = r.in(3, 6);
              // The neighbouring terms serve as slips. For a = 2, q = 3, n = 4 the term is 54 and
              // they are 162 and 18; the third slip, 2 × 3 × 3, is 18 again, so a near miss of 59
              // takes its place.
              const double t = a * std::pow(q, n - 1);
              return numeric("A geometric progression starts " + num(a) + ", " + num(a * q) + ", " + num(a * q * q) +
                                 ", … What is its term number " + num(n) + "?",
                             t, "", {t * q, t / q, double(a * q * (n - 1))},
                             "aₙ = arⁿ⁻¹ = " + num(a) + " × " + num(q) + "^" + num(n - 1) + " = " + num(t));
          }}},
        {"derivative",
         {"\\frac{d}{dx}x^n = nx^{n-1}",
          [](Draw& r) {
              const int c = r.in(1, 5), n = r.in(2, 5), k = r.in(1, 3);
              // c = 2, n = 3, k = 2 give 6 × 4 = 24. At k = 1 the powers vanish, so the slip that
              // forgets to lower the exponent equals the answer and slips replaces it.
              const double v = c * n * std::pow(k, n - 1);
              return numeric("If f(x) = " + num(c) + "x^" + num(n) + ", what is f′(" + num(k) + ")?", v, "",
                             {c * std::pow(k, n), c * n * std::pow(k, n), c * (n - 1) * std::pow(k, n - 1)},
                             "f′(x) = " + num(c * n) + "x^" + num(n - 1) + ", so f′(" + num(k) + ") = " + num(c * n) +
                                 " × " + num(k) + "^" + num(n - 1) + " = " + num(v));
          }}},
        {"integral",
         {"\\int_0^b cx^2\\,dx = \\frac{cb^3}{3}",
          [](Draw& r) {
              // c is a multiple of 3, so c ÷ 3 is exact both in the answer and in the integer
              // division the working prints. c = 6 and b = 2 give 2 × 8 = 16.
              const int c = r.pick({3, 6, 9}), b = r.in(1, 4);
              const double v = c * b * b * b / 3.0;
              return numeric("Evaluate the integral of " + num(c) + "x² from 0 to " + num(b) + ".", v, "",
                             {double(c * b * b), double(c * b * b * b), c * b * b * b / 2.0},
                             "The antiderivative is " + num(c / 3) + "x³; at " + num(b) + " it is " + num(c / 3) +
                                 " × " + num(b * b * b) + " = " + num(v) + ", and at 0 it is 0.");
          }}},
        {"distance",
         {"d = \\sqrt{(x_2 - x_1)^2 + (y_2 - y_1)^2}",
          [](Draw& r) {
              // Whole-number right triangles, so the root is exact. The range in the draw below
              // must match the number of rows. The legs become the offsets between the points:
              // from (−2, 1) the triple 5, 12, 13 leads to (3, 13).
              static const int triples[][3] = {{3, 4, 5}, {6, 8, 10}, {5, 12, 13}, {8, 15, 17}};
              const auto& t = triples[r.in(0, 3)];
              const int x = r.in(-5, 5), y = r.in(-5, 5);
              return numeric("How far apart are the points (" + num(x) + ", " + num(y) + ") and (" + num(x + t[0]) +
                                 ", " + num(y + t[1]) + ")?",
                             t[2], "", {double(t[0] + t[1]), double(t[2] * t[2]), double(t[1])},
                             "d = √(" + num(t[0]) + "² + " + num(t[1]) + "²) = √" + num(t[2] * t[2]) + " = " +
                                 num(t[2]));
          }}},
        {"slope",
         {"m = \\frac{y_2 - y_1}{x_2 - x_1}",
          [](Draw& r) {
              // dx is at least 1, so the two points never share an x and the slope exists. The
              // second point is computed from m: (1, −1) with m = 3 and dx = 2 leads to (3, 5).
              const int m = r.in(-4, 5) == 0 ? 2 : r.in(1, 5), dx = r.in(1, 4), x = r.in(-3, 3), y = r.in(-3, 3);
              return numeric("What is the slope of the line through (" + num(x) + ", " + num(y) + ") and (" +
                                 num(x + dx) + ", " + num(y + m * dx) + ")?",
                             m, "", {double(dx), double(m * dx), 1.0 / m},
                             "m = (" + num(y + m * dx) + " − " + num(y) + ") ÷ (" + num(x + dx) + " − " + num(x) +
                                 ") = " + num(m * dx) + " ÷ " + num(dx) + " = " + num(m));
          }}},
        {"dice",
         {"P = \\frac{\\text{favourable}}{36}",
          [](Draw& r) {
              // The number of ways falls by one for each step away from 7: a sum of 7 has 6 ways,
              // a sum of 4 has 3. There are just eleven different sums, so reaching ten distinct
              // questions usually takes well over ten draws.
              const int s = r.in(2, 12), ways = 6 - std::abs(7 - s);
              Drawn d;
              d.text = "Two fair dice are thrown. What is the probability that the numbers add up to " + num(s) + "?";
              d.answer = fraction(ways, 36);
              // Near misses, each once: a way more or fewer, or the count over 6 rather than 36.
              for (int w : {ways + 1, ways + 2, 7 - ways, ways - 1, ways + 3, ways + 4}) {
                  // Compares the reduced text. For 3 ways the answer is 1/12; the tries 4 and 5
                  // give 1/9 and 5/36, 7 − 3 repeats 1/9, and 2 gives 1/18. This list fills three
                  // places for each sum from 2 to 12, and there is no fallback after it, so
                  // removing a try needs checking against all of them.
                  const std::string f = fraction(w, 36);
                  if (w > 0 && f != d.answer && d.wrong.size() < 3 &&
                      std::find(d.wrong.begin(), d.wrong.end(), f) == d.wrong.end())
                      d.wrong.push_back(f);
              }
              d.solution = "Of the 36 equally likely outcomes, " + num(ways) + " add up to " + num(s) + ": " +
                           num(ways) + "/36 = " + d.answer + ".";
              return d;
          }}},
        {"permutations",
         {"^nP_r = \\frac{n!}{(n - r)!}",
          [](Draw& r) {
              const int n = r.in(4, 8), k = r.in(2, 3);
              // p becomes the count of ordered choices and c the orders within one choice, k!. For
              // 3 of 5 runners p is 5 × 4 × 3 = 60 and c is 6, so the first slip, 10, is the
              // answer for unordered choices.
              int p = 1, c = 1;
              for (int i = 0; i < k; ++i) p *= n - i;
              for (int i = 2; i <= k; ++i) c *= i;
              return numeric("In how many ways can " + num(k) + " of " + num(n) + " runners take the first " + num(k) +
                                 " places?",
                             p, "", {double(p / c), std::pow(n, k), double(n * k)},
                             "ⁿPᵣ = " + num(n) + "!/(" + num(n) + " − " + num(k) + ")! = " + num(p));
          }}},
        {"combinations",
         {"^nC_r = \\frac{n!}{r!(n - r)!}",
          [](Draw& r) {
              const int n = r.in(5, 10), k = r.in(2, 3);
              // The division p / c is exact because every group of k is counted k! times in p. 2
              // of 6 players give 30 ÷ 2 = 15, and the undivided 30 serves as the first slip.
              int p = 1, c = 1;
              for (int i = 0; i < k; ++i) p *= n - i;
              for (int i = 2; i <= k; ++i) c *= i;
              return numeric("In how many ways can a team of " + num(k) + " be chosen from " + num(n) + " players?",
                             p / c, "", {double(p), double(n * k), double(p / c + n)},
                             "ⁿCᵣ = " + num(n) + "!/(" + num(k) + "! × " + num(n - k) + "!) = " + num(p) + " ÷ " +
                                 num(c) + " = " + num(p / c));
          }}},
        {"percent",
         {"p\\% \\text{ of } y = \\frac{p}{100} \\times y",
          [](Draw& r) {
              // Dividing by 100.0 keeps the fraction where there is one: 12% of 40 is 4.8. 15% of
              // 240 is 36, with slips 360, 16 and 225.
              const int p = r.pick({5, 10, 12, 15, 20, 25, 30, 40}), y = r.in(2, 30) * 20;
              return numeric("What is " + num(p) + "% of " + num(y) + "?", p * y / 100.0, "",
                             {double(p * y) / 10, y / double(p), double(y - p)},
                             num(p) + "/100 × " + num(y) + " = " + num(p * y / 100.0));
          }}},
        {"interest",
         {"I = \\frac{PRT}{100}",
          [](Draw& r) {
              const int p = r.in(2, 20) * 500, rate = r.in(2, 12), t = r.in(1, 5);
              // 2000 at 5% for 3 years earns 300. The slips are 100 (one year only), 2300 (the
              // principal added) and 600; with a single year the first one equals the answer and
              // is replaced.
              const double i = p * rate * t / 100.0;
              return numeric("What simple interest does ₹" + num(p) + " earn at " + num(rate) + "% a year in " +
                                 num(t) + " years?",
                             i, "", {p * rate / 100.0, i + p, i * 2},
                             "I = PRT/100 = " + num(p) + " × " + num(rate) + " × " + num(t) + " ÷ 100 = ₹" + num(i));
          }}},
        {"compound",
         {"A = P\\left(1 + \\frac{R}{100}\\right)^T",
          [](Draw& r) {
              const int p = r.pick({1000, 2000, 4000, 5000, 8000}), rate = r.pick({5, 10, 20});
              // Written out twice because the question is fixed at two years. 2000 at 10% becomes
              // 2420, and the slips are 2400 (simple interest), 420 (interest without the
              // principal) and 2200 (one year).
              const double a = p * (1 + rate / 100.0) * (1 + rate / 100.0);
              return numeric("₹" + num(p) + " is invested at " + num(rate) +
                                 "% a year, compounded yearly. What is it worth after 2 years?",
                             a, "", {p * (1 + 2 * rate / 100.0), a - p, p * (1 + rate / 100.0)},
                             "A = " + num(p) + " × (1 + " + num(rate) + "/100)² = ₹" + num(a));
          }}},
        {"fractions",
         {"\\frac{a}{b} + \\frac{c}{d} = \\frac{ad + bc}{bd}",
          [](Draw& r) {
              const int a = r.in(1, 4), b = r.pick({2, 3, 4, 5}), c = r.in(1, 4), d = r.pick({3, 4, 6, 7});
              Drawn dr;
              dr.text = "What is " + num(a) + "/" + num(b) + " + " + num(c) + "/" + num(d) + "?";
              // Numerator and denominator are cross-multiplied and then reduced, so 1/2 + 1/3
              // shows 5/6. The first wrong answer adds tops and bottoms separately (2/5), the
              // second multiplies (1/6), the third is one part too many (6/6, shown as 1).
              dr.answer = fraction(a * d + b * c, b * d);
              for (const std::string& w :
                   {fraction(a + c, b + d), fraction(a * c, b * d), fraction(a * d + b * c + 1, b * d)})
                  if (w != dr.answer && dr.wrong.size() < 3 &&
                      std::find(dr.wrong.begin(), dr.wrong.end(), w) == dr.wrong.end())
                      dr.wrong.push_back(w);
              while (dr.wrong.size() < 3) dr.wrong.push_back(fraction(a * d + b * c + 2 + int(dr.wrong.size()), b * d));
              dr.solution = "Over the common denominator " + num(b * d) + ": (" + num(a * d) + " + " + num(b * c) +
                            ")/" + num(b * d) + " = " + dr.answer;
              return dr;
          }}},
        {"pythagoras",
         {"c^2 = a^2 + b^2",
          [](Draw& r) {
              // Every question comes from one row, so the rows limit how many different ones
              // exist: twelve, where drawQuestions wants ten. The draw below must cover exactly
              // these rows. For 3, 4, 5 the slip "longer leg plus 1" equals the answer, and 6
              // replaces it.
              static const int triples[][3] = {{3, 4, 5},    {6, 8, 10},   {5, 12, 13},  {8, 15, 17},
                                               {9, 12, 15},  {7, 24, 25},  {12, 16, 20}, {20, 21, 29},
                                               {15, 20, 25}, {10, 24, 26}, {9, 40, 41},  {12, 35, 37}};
              const auto& t = triples[r.in(0, 11)];
              return numeric("A right triangle has legs of " + num(t[0]) + " cm and " + num(t[1]) +
                                 " cm. How long is its hypotenuse?",
                             t[2], " cm", {double(t[0] + t[1]), double(t[2] * t[2]), double(t[1] + 1)},
                             "c = √(" + num(t[0]) + "² + " + num(t[1]) + "²) = √" + num(t[2] * t[2]) + " = " +
                                 num(t[2]) + " cm");
          }}},
        {"circle_area",
         {"A = \\pi r^2",
          [](Draw& r) {
              // The radius is a multiple of 7 so that it cancels the 7 in 22/7: 14 cm gives 616
              // cm². Twelve radii are possible, just above the ten questions wanted.
              const int rad = r.in(1, 12) * 7;
              const double a = 22.0 / 7 * rad * rad;
              return numeric("What is the area of a circle of radius " + num(rad) + " cm? (Take π = 22/7.)", a, " cm²",
                             {2 * 22.0 / 7 * rad, 22.0 / 7 * rad, a * 2},
                             "A = πr² = 22/7 × " + num(rad) + " × " + num(rad) + " = " + num(a) + " cm²");
          }}},
        {"mean",
         {"\\bar{x} = \\frac{\\sum x}{n}",
          [](Draw& r) {
              std::vector<int> v;
              int sum = 0;
              for (int i = 0; i < 4; ++i) {
                  v.push_back(r.in(2, 20));
                  sum += v.back();
              }
              const int mean = r.in(5, 15);
              // The fifth value is picked to bring the sum to five times the chosen mean: 8, 12, 5
              // and 10 with a mean of 9 need another 10. If the first four are already too large,
              // 1 is used and the mean may be a fraction: 20, 18, 15, 12 and 1 add up to 66, so
              // the mean is 13.2.
              v.push_back(mean * 5 - sum > 0 ? mean * 5 - sum : 1);
              sum += v.back();
              std::string list;
              for (int x : v) list += (list.empty() ? "" : ", ") + num(x);
              return numeric("What is the mean of " + list + "?", sum / 5.0, "", {double(sum), sum / 4.0, double(v[2])},
                             "The sum is " + num(sum) + " and there are 5 values: " + num(sum) +
                                 " ÷ 5 = " + num(sum / 5.0));
          }}},
        {"momentum",
         {"p = mv",
          [](Draw& r) {
              const int m = r.in(1, 12), v = r.in(2, 15);
              return numeric("What is the momentum of a " + num(m) + " kg trolley moving at " + num(v) + " m/s?", m * v,
                             " kg m/s", {double(m + v), 0.5 * m * v * v, double(m) / v},
                             "p = mv = " + num(m) + " × " + num(v) + " = " + num(m * v) + " kg m/s");
          }}},
        {"gravity_pe",
         {"E_p = mgh",
          [](Draw& r) {
              const int m = r.in(1, 10), h = r.in(2, 20);
              return numeric("How much potential energy does a " + num(m) + " kg load gain when raised " + num(h) +
                                 " m? (g = 10 m/s²)",
                             m * 10 * h, " J", {double(m * h), m * 10 * h / 2.0, double(m + 10 + h)},
                             "E = mgh = " + num(m) + " × 10 × " + num(h) + " = " + num(m * 10 * h) + " J");
          }}},
        {"density",
         {"\\rho = \\frac{m}{V}",
          [](Draw& r) {
              // Mass is computed from density and volume, so 1500 kg/m³ and 2 m³ ask about 3000
              // kg. The last slip inverts the division and scales it by 1000, since 2 ÷ 1500 alone
              // would round to 0 in two decimals.
              const int rho = r.in(1, 12) * 500, v = r.in(1, 4);
              return numeric("A block of " + num(rho * v) + " kg has a volume of " + num(v) +
                                 " m³. What is its density?",
                             rho, " kg/m³", {double(rho * v * v), double(rho * v + v), double(v) / rho * 1000},
                             "ρ = m ÷ V = " + num(rho * v) + " ÷ " + num(v) + " = " + num(rho) + " kg/m³");
          }}},
        {"weight",
         {"W = mg",
          [](Draw& r) {
              const int m = r.in(1, 60);
              return numeric("What does a " + num(m) + " kg child weigh on Earth? (g = 10 m/s²)", m * 10, " N",
                             {double(m), m / 10.0, double(m + 10)},
                             "W = mg = " + num(m) + " × 10 = " + num(m * 10) + " N");
          }}},
        {"pressure",
         {"P = \\frac{F}{A}",
          [](Draw& r) {
              // Pressure is drawn first and the force follows from it: 200 Pa on 4 m² ask about
              // 800 N. The inverted slip, 4 ÷ 200, still shows as 0.02.
              const int p = r.in(2, 40) * 50, a = r.pick({2, 4, 5});
              return numeric("A force of " + num(p * a) + " N acts on an area of " + num(a) +
                                 " m². What pressure does it make?",
                             p, " Pa", {double(p * a * a), double(p * a + a), double(a) / p},
                             "P = F ÷ A = " + num(p * a) + " ÷ " + num(a) + " = " + num(p) + " Pa");
          }}},
        {"wave_speed",
         {"v = f\\lambda",
          [](Draw& r) {
              const int f = r.in(1, 10) * 50;
              const double l = r.pick({0.5, 1.0, 2.0, 4.0});
              return numeric("A sound of " + num(f) + " Hz has a wavelength of " + num(l) +
                                 " m. How fast does it travel?",
                             f * l, " m/s", {f / l, f + l, f * l * 2},
                             "v = fλ = " + num(f) + " × " + num(l) + " = " + num(f * l) + " m/s");
          }}},
        {"heat",
         {"Q = mc\\Delta T",
          [](Draw& r) {
              const int m = r.in(1, 5), dt = r.in(1, 4) * 5;
              // 2 kg warmed by 10 °C take 84000 J. Forgetting the mass and halving the answer both
              // give 42000 there, so the second is dropped and 92400, a tenth above the answer,
              // fills the gap.
              const double q = m * 4200.0 * dt;
              return numeric("How much heat warms " + num(m) + " kg of water by " + num(dt) + " °C? (c = 4200 J/kg °C)",
                             q, " J", {m * 4200.0, 4200.0 * dt, q / 2},
                             "Q = mcΔT = " + num(m) + " × 4200 × " + num(dt) + " = " + num(q) + " J");
          }}},
        {"half_life",
         {"N = N_0\\left(\\tfrac{1}{2}\\right)^{t/T}",
          [](Draw& r) {
              // The starting mass is a multiple of 16 and there are at most 4 half-lives, so what
              // is left is whole: 80 g over 3 half-lives leaves 10 g. The elapsed time is t12 × n,
              // so it is a whole number of half-lives.
              const int t12 = r.in(2, 10), n = r.in(1, 4), n0 = 16 * r.in(1, 10);
              const double left = n0 / std::pow(2, n);
              return numeric("A sample of " + num(n0) + " g has a half-life of " + num(t12) +
                                 " days. How much is left after " + num(t12 * n) + " days?",
                             left, " g", {n0 / (2.0 * n), left * 2, double(n0 - n * t12)},
                             num(t12 * n) + " days is " + num(n) + " half-lives: " + num(n0) + " × (½)^" + num(n) +
                                 " = " + num(left) + " g");
          }}},
        {"ratio",
         {"\\text{share} = \\frac{a}{a + b} \\times \\text{total}",
          [](Draw& r) {
              const int a = r.in(1, 5), b = r.in(1, 5) + (a == 3 ? 1 : 0), unit = r.in(2, 20) * 10;
              // The total is built from the size of one part, so it divides evenly: 2 : 3 with
              // parts of 40 shares out 200, and the first share is 80. The first slip, 120, is the
              // other share.
              const int total = (a + b) * unit;
              return numeric("₹" + num(total) + " is shared in the ratio " + num(a) + " : " + num(b) +
                                 ". How much is the first share?",
                             a * unit, "", {double(b * unit), double(total) / a, double(total - a)},
                             "One part is " + num(total) + " ÷ " + num(a + b) + " = " + num(unit) +
                                 ", so the first share is " + num(a) + " × " + num(unit) + " = " + num(a * unit));
          }}},
    };
    return table;
}

// Changes only a plain a to z at the start. Empty text, and text that starts with a digit, a
// capital or a multi-byte character, comes back as it was.
std::string capitalised(std::string s) {
    if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = char(s[0] - 'a' + 'A');
    return s;
}

// Questions for a topic: ten from its template, or each of its facts asked both ways.
std::vector<Drawn> drawQuestions(const Json& topic, int64_t topicId) {
    // A topic with both a template and facts uses the template. Both branches leave three wrong
    // answers in every question.
    std::vector<Drawn> out;
    if (topic.contains("template")) {
        const auto it = templates().find(topic["template"].get<std::string>());
        // A misspelt template name stops the load with its name in the message, and writeLesson
        // can then look up the same name without a check of its own.
        if (it == templates().end())
            throw std::runtime_error("course fixture: no question template " + topic["template"].dump());
        // Seeded by the topic id alone, so two topics that share a template get different
        // sequences, while a topic whose id changes gets new questions.
        Draw draw{static_cast<uint64_t>(topicId)};
        // Draws until ten differ; a template with few settings of its numbers takes more draws.
        for (int k = 0; k < 400 && out.size() < 10; ++k) {
            Drawn d = it->second.second(draw);
            bool seen = false;
            // Two questions count as the same when their texts match. The 400 tries in the loop
            // keep a template with fewer than ten possible texts from looping for good; it would
            // return what it found.
            for (const Drawn& o : out) seen = seen || o.text == d.text;
            if (!seen) out.push_back(std::move(d));
        }
        return out;
    }
    const Json& facts = topic.value("facts", Json::array());
    // Each question borrows its three wrong answers from the next three facts. With only three
    // facts, the third step would wrap round to the fact itself and offer the right answer twice.
    if (facts.size() < 4) throw std::runtime_error("course fixture: a topic needs a template or five facts");
    for (size_t i = 0; i < facts.size(); ++i) {
        const std::string term = facts[i][0].get<std::string>(), meaning = facts[i][1].get<std::string>();
        Drawn byMeaning;
        byMeaning.text = "Which of these is " + meaning + "?";
        byMeaning.answer = term;
        Drawn byTerm;
        byTerm.text = "What is meant by “" + term + "”?";
        byTerm.answer = capitalised(meaning) + ".";
        for (size_t k = 1; k <= 3; ++k) {
            // Wraps past the end of the list, so the last of five facts takes its wrong answers
            // from facts 1, 2 and 3.
            const Json& other = facts[(i + k) % facts.size()];
            byMeaning.wrong.push_back(other[0].get<std::string>());
            byTerm.wrong.push_back(capitalised(other[1].get<std::string>()) + ".");
        }
        byMeaning.solution = byTerm.solution = term + " is " + meaning + ".";
        // The two questions of a fact go in side by side, meaning first. writeLesson picks
        // questions by position, so for such a topic its example and its quiz ask about the same
        // fact from both sides.
        out.push_back(std::move(byMeaning));
        out.push_back(std::move(byTerm));
    }
    return out;
}

// The narration of a lesson: one beat per block that has words, each with word timings for
// two voices as speech of about 2.6 words a second, and the anchors that tie beats to blocks.
Json narrate(int64_t topicId, const std::string& title, const Json& blocks, std::map<std::string, double>& narration) {
    // Keyed by block id, so ids must be unique within a lesson; a repeated one would overwrite the
    // earlier anchor while order listed it twice.
    Json anchors = Json::object();
    Json order = Json::array();
    Json beats = Json::array();
    // Counts bytes, not characters, as if the spoken texts were joined with one separator between
    // them. A first text of 10 bytes spans 0 to 10 and the next one starts at 11.
    size_t offset = 0;
    int position = 0;
    for (const Json& block : blocks) {
        const std::string id = block["id"].get<std::string>();
        std::string text = block["data"].value("text", "");
        // Blocks that keep their words under other keys, such as the table, the list and the quiz,
        // have no text here and get no beat, no anchor and no position.
        if (text.empty()) continue;
        anchors[id] = Json{{"kind", block["type"]},
                           {"text", text},
                           {"start", offset},
                           {"end", offset + text.size()},
                           {"section", "s1"},
                           {"section_title", title},
                           {"sentences", Json::array({Json::array({offset, offset + text.size()})})}};
        order.push_back(id);
        offset += text.size() + 1;
        std::istringstream words(text);
        std::string w;
        Json starts = Json::array();
        double t = 0;
        while (words >> w) {
            // Rounded to milliseconds so that the error of adding 0.38 again and again does not
            // show in the data. The first word starts at 0, and there is one start per word
            // separated by white space.
            starts.push_back(std::round(t * 1000) / 1000);
            t += 0.38;
        }
        // Leaves 0.4 s of silence after the last word and never goes below one second: 10 words
        // give 3.8 + 0.4 = 4.2 s, a single word 0.8 s and so 1.0 s.
        const double dur = std::max(1.0, std::round(t * 10) / 10 + 0.4);
        const std::string beatId = "beat" + std::to_string(position + 1);
        Json timings = Json::object();
        for (const char* voice : {"asha", "ravi"}) {
            const std::string media = "beat_" + std::to_string(topicId) + "_" + beatId + "_" + voice + ".wav";
            // Recorded under the same file name the url below ends in, with the same length as
            // dur, so a sound made from this map fits its timings. The topic id, beat and voice in
            // the name keep entries from overwriting one another.
            narration[media] = dur;
            timings[voice] =
                Json{{"lang", "en"}, {"dur", dur}, {"words", starts}, {"src", "tts"}, {"url", "/media/" + media}};
        }
        // The position is raised while this object is built. The beat id above was made from the
        // old value plus one, so beat1 has position 0.
        beats.push_back(Json{{"beatId", beatId},
                             {"kind", "narrate"},
                             {"concept", title},
                             {"say", text},
                             {"focus", id},
                             {"wait", 0},
                             {"position", position++},
                             {"cues", Json::array({Json{{"do", "highlight"}, {"anchor", id}, {"sentence", 1}}})},
                             {"timings", timings}});
    }
    return Json{{"curriculumItemId", topicId},
                {"lang", "en"},
                {"version", 1},
                {"generatedBy", "fake"},
                {"sourceMd", nullptr},
                {"voices", Json::array({"asha", "ravi"})},
                {"anchors", Json{{"anchors", anchors}, {"order", order}}},
                {"sections", Json::array({Json{{"section", "s1"}, {"beats", beats}}})}};
}

std::string stripTags(const std::string& s) {
    std::string out;
    bool tag = false;
    for (char c : s) {
        if (c == '<')
            tag = true;
        else if (c == '>')
            tag = false;
        else if (!tag)
            out += c;
    }
    return out;
}

// A lesson as a textbook page: what the topic is, its rule or its terms, a worked example and a
// question to check yourself. The full ones go on to a second example and what to watch for.
Json writeLesson(const Json& topic, const CourseTopic& t, const std::vector<Drawn>& drawn, bool full) {
    // Blocks are shown and narrated in the order they are added, so moving an add call moves both.
    // drawn must not be empty, since the worked example reads its first entry.
    Json blocks = Json::array();
    auto add = [&](const std::string& id, const std::string& type, Json data) {
        blocks.push_back(Json{{"id", id}, {"type", type}, {"data", std::move(data)}});
    };
    add("b_title", "header", Json{{"text", t.title}, {"level", 2}});
    add("b_intro", "paragraph",
        Json{{"text", t.summary + " This is part of <i>" + t.chapter + "</i> in " + t.subject + "."}});
    if (topic.contains("template")) {
        // The rule is stored as bare TeX; the dollar signs that mark it as mathematics are added
        // only here.
        const std::string rule = templates().at(topic["template"].get<std::string>()).first;
        add("b_rule", "paragraph", Json{{"text", "The rule to remember is $" + rule + "$."}});
    } else {
        // The arrays are spelled out because a plain braced list of pairs that begin with a string
        // would be read as a JSON object. The first row is the heading of the table.
        Json rows = Json::array({Json::array({"Term", "What it is"})});
        Json items = Json::array();
        for (const Json& f : topic["facts"]) {
            rows.push_back(Json::array({f[0], capitalised(f[1].get<std::string>())}));
            items.push_back("<b>" + f[0].get<std::string>() + "</b>: " + f[1].get<std::string>() + ".");
        }
        add("b_terms_intro", "paragraph", Json{{"text", "These are the words this topic is built on."}});
        add("b_terms", "table", Json{{"content", rows}});
        if (full) add("b_points", "list", Json{{"style", "unordered"}, {"items", items}});
    }
    add("b_example_head", "header", Json{{"text", "Worked example"}, {"level", 3}});
    add("b_example", "paragraph", Json{{"text", drawn[0].text}});
    add("b_working", "paragraph", Json{{"text", drawn[0].solution}});
    add("b_answer", "answer", Json{{"text", "Answer: " + drawn[0].answer}});
    // Uses the third question, because the second is kept for the quiz below. With fewer than
    // three questions the lesson ends its examples after the first.
    if (full && drawn.size() > 2) {
        add("b_example2_head", "header", Json{{"text", "Another one"}, {"level", 3}});
        add("b_example2", "paragraph", Json{{"text", drawn[2].text}});
        add("b_working2", "paragraph", Json{{"text", drawn[2].solution}});
        add("b_watch", "warning",
            Json{{"title", "Watch for"},
                 {"text", topic.contains("template") ? "Write the units at every step: most slips are a unit lost "
                                                       "halfway through."
                                                     : "Two of these terms are easy to swap. Say each one in a "
                                                       "sentence of your own before you move on."}});
    }
    // The second question, so that the quiz does not repeat the worked example whose answer stands
    // just above it; it falls back to the first when there is no other.
    const Drawn& check = drawn[drawn.size() > 1 ? 1 : 0];
    // The right answer goes in first and the quiz block names index 0 as the answer, so the two
    // must change together. Practice questions differ here: load moves their right option around.
    Json options = Json::array({check.answer});
    for (const std::string& w : check.wrong) options.push_back(w);
    add("b_check_head", "exerciseHeading", Json{{"text", "Check yourself"}});
    add("b_quiz", "quiz", Json{{"question", check.text}, {"options", options}, {"answer", 0}});
    add("b_practise", "alert",
        Json{{"type", "info"}, {"text", "Ten questions on this topic, with the working, are waiting in practice."}});
    (void)stripTags;
    return Json{{"id", t.id},          {"title", t.title},
                {"type", "lesson"},    {"content", Json{{"time", 1}, {"blocks", blocks}, {"version", "2.28"}}},
                {"videoUrl", nullptr}, {"youtubeId", nullptr}};
}

} // namespace

// Answers null for an unknown id. The pointer leads to the bank's own entry, so it must not be
// kept longer than the bank.
const CourseTopic* CourseBank::topic(int64_t id) const {
    const auto it = topics.find(id);
    return it == topics.end() ? nullptr : &it->second;
}

// Scans all questions and returns ids in the order load made them, which for a topic is easy to
// hard. An unknown topic gives an empty list.
std::vector<int64_t> CourseBank::questionsOf(int64_t topicId) const {
    std::vector<int64_t> out;
    for (const Json& q : questions)
        if (q.value("topicId", int64_t(0)) == topicId) out.push_back(q["id"].get<int64_t>());
    return out;
}

// Throws when the fixture cannot be opened, is not valid JSON or lacks a required key, so a caller
// never gets a half-filled bank. Keys read with value are optional and have the default given
// beside them; those read with at are required.
CourseBank CourseBank::load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("the fake learning service has no course fixture at " + path);
    const Json fixture = Json::parse(in);
    CourseBank bank;
    bank.courses = Json::array();
    for (const Json& course : fixture.at("courses")) {
        const int64_t courseId = course.at("id").get<int64_t>();
        bank.courses.push_back(Json{{"id", courseId},
                                    {"title", course.at("title")},
                                    {"examType", course.at("examType")},
                                    {"level", course.value("level", "beginner")}});
        Json outline{{"subjects", Json::array()}};
        // Counts topics through the whole course and does not restart at a subject or chapter,
        // which keeps the default ids below distinct.
        int place = 0;
        for (const Json& subject : course.at("subjects")) {
            Json chapters = Json::array();
            for (const Json& chapter : subject.at("chapters")) {
                Json ids = Json::array();
                for (const Json& topic : chapter.at("topics")) {
                    ++place;
                    CourseTopic t;
                    // The fifth topic of course 3 gets id 305 unless it names its own. Default ids
                    // stay apart from the next course's for up to 100 topics. Inserting a topic
                    // shifts the default ids after it, and with them the drawn questions, so tests
                    // that quote those ids or texts change too.
                    t.id = topic.value("id", courseId * 100 + place);
                    t.courseId = courseId;
                    t.title = topic.at("title").get<std::string>();
                    t.subject = subject.at("title").get<std::string>();
                    t.chapter = chapter.at("title").get<std::string>();
                    t.summary = topic.value("summary", "");
                    t.mins = topic.value("mins", 30);
                    t.fullLesson = topic.value("lesson", false);
                    const std::vector<Drawn> drawn = drawQuestions(topic, t.id);
                    for (size_t k = 0; k < drawn.size(); ++k) {
                        const Drawn& d = drawn[k];
                        // Numbers the questions from 1 within the topic: topic 305 has 30501,
                        // 30502 and so on. Up to 100 questions fit before the ids run into those
                        // of topic 306.
                        const int64_t qid = t.id * 100 + int64_t(k) + 1;
                        // Moves the right option through A, B, C and D in turn, so tests can tell
                        // in advance where it is.
                        const size_t right = k % 4;
                        std::vector<std::string> texts = d.wrong;
                        // Works on a copy, because writeLesson still needs the wrong answers in
                        // drawn. With three wrong answers, place 3 is the end of the list and
                        // still a valid place to insert; the third question gets wrong, wrong,
                        // right, wrong, and its answer is C.
                        texts.insert(texts.begin() + long(right), d.answer);
                        Json options = Json::array();
                        for (size_t o = 0; o < texts.size(); ++o)
                            options.push_back(Json{{"label", std::string(1, char('A' + o))},
                                                   {"text", texts[o]},
                                                   {"isCorrect", o == right}});
                        bank.questions.push_back(Json{{"id", qid},
                                                      {"subject", t.subject},
                                                      {"topic", t.title},
                                                      {"topicId", t.id},
                                                      {"year", 2020 + int(k % 5)},
                                                      {"level", k < 4   ? "easy"
                                                                : k < 8 ? "medium"
                                                                        : "hard"},
                                                      {"marks", 4},
                                                      {"questionType", "MCQ"},
                                                      {"questionText", d.text},
                                                      {"solution", d.solution},
                                                      {"options", options}});
                        // The zero-based place of the right option, the same one flagged isCorrect
                        // above; both come from right and must stay in step.
                        bank.answerKeys[qid] = int64_t(right);
                    }
                    // The lesson is written before the narration because narrate reads the
                    // finished blocks back out of it. It shares the drawn questions with the
                    // practice set, so its examples reappear there.
                    Json lesson{{"item", writeLesson(topic, t, drawn, t.fullLesson)}};
                    if (t.fullLesson)
                        lesson["track"] = narrate(t.id, t.title, lesson["item"]["content"]["blocks"], bank.narration);
                    bank.lessons[t.id] = std::move(lesson);
                    ids.push_back(t.id);
                    bank.topicOrder[courseId].push_back(t.id);
                    // Comes last because the move empties the strings of t, which the questions,
                    // the lesson and the narration above still read.
                    bank.topics[t.id] = std::move(t);
                }
                chapters.push_back(Json{{"title", chapter.at("title")}, {"topics", ids}});
            }
            outline["subjects"].push_back(
                Json{{"id", subject.at("id")}, {"title", subject.at("title")}, {"chapters", chapters}});
        }
        // Stored only once all subjects are in, since the outline is moved away here. It holds
        // just topic ids under each chapter; titles and other details are found through topics.
        bank.outlines[courseId] = std::move(outline);
    }
    return bank;
}

} // namespace quirn::test
