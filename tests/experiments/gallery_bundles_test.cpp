// Every packaged experiment of the gallery: it loads, draws, runs ten seconds of frames without
// an error line, and computes the science it teaches correctly.
#include "experiments/experiment_engine.h"
#include "experiments/experiments_page.h"

#include <gtest/gtest.h>

#include <QtCore/QFile>

#include <cmath>
#include <functional>
#include <set>

using namespace quirn::experiments;

namespace {

QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

std::span<const uint8_t> bytes(const QByteArray& b) {
    return {reinterpret_cast<const uint8_t*>(b.constData()), static_cast<size_t>(b.size())};
}

struct Sim {
    WrenExperimentEngine engine;
    ExpSettings settings;
    explicit Sim(const std::string& name) {
        static const QByteArray core = readFile(QStringLiteral(QUIRN_CORE_WBC));
        const QByteArray bundle =
            readFile(experimentAssetFile(QString::fromStdString("assets/experiments/" + name + ".wbc")));
        if (bundle.isEmpty()) throw std::runtime_error("missing bundle " + name);
        engine.load(bytes(core), bytes(bundle));
        for (const auto& c : engine.readControls()) settings.set(c.key, c.defaultValue);
    }
    void set(const std::string& key, ExpValue v) { settings.set(key, std::move(v)); }
    void run(int frames, double dt = 1.0 / 60) {
        for (int i = 0; i < frames; ++i) {
            engine.updateWith(settings, dt);
            engine.draw();
            engine.readStatus();
        }
    }
    PlainValue readings() { return engine.query("readings").value_or(PlainValue()); }
    std::string statusKind() {
        auto s = engine.readStatus();
        return s ? s->kind : "";
    }
};

// The bundles written so far, each with a check of what it teaches.
struct Row {
    const char* name;
    std::function<void(Sim&)> check;
};

const std::vector<Row>& rows() {
    static const std::vector<Row> r = {
        {"physics_projectile",
         [](Sim& s) {
             // Pull back and down-left from the launcher: 45°, 20 m/s.
             s.engine.pointer(0, 40, 320);
             s.engine.pointer(1, 40 - 80 / std::sqrt(2.0), 320 + 80 / std::sqrt(2.0));
             s.engine.pointer(2, 40 - 80 / std::sqrt(2.0), 320 + 80 / std::sqrt(2.0));
             s.run(600);
             auto r = s.readings();
             ASSERT_TRUE(r["landed"].get<bool>());
             const double v = r["speed"].get<double>(), th = r["angle"].get<double>() * M_PI / 180;
             EXPECT_NEAR(v, 20, 1e-9);
             EXPECT_NEAR(r["angle"].get<double>(), 45, 1e-9);
             const double expected = v * v * std::sin(2 * th) / 9.81;
             EXPECT_NEAR(r["range"].get<double>(), expected, 0.01 * expected);
             EXPECT_NEAR(r["flightTime"].get<double>(), 2 * v * std::sin(th) / 9.81, 1e-9);
             EXPECT_TRUE(s.statusKind() == "right" || s.statusKind() == "wrong");
         }},
        {"pendulum",
         [](Sim& s) {
             s.set("length", 1.0);
             s.set("amplitude", 5.0);
             s.run(600);
             auto r = s.readings();
             ASSERT_FALSE(r["period"].is_null());
             const double small = 2 * M_PI * std::sqrt(1.0 / 9.81);
             EXPECT_NEAR(r["period"].get<double>(), small, 0.002 * small);
             EXPECT_NEAR(r["formula"].get<double>(), small, 1e-12);
             // A wide swing is slower than the small-angle formula says.
             s.set("amplitude", 60.0);
             s.run(600);
             EXPECT_GT(s.readings()["period"].get<double>(), small * 1.06);
         }},
        {"photoelectric",
         [](Sim& s) {
             struct Case {
                 const char* metal;
                 double lambda, intensity;
                 bool emits;
                 double ke;
             };
             for (const Case& c :
                  {Case{"Caesium (2.1 eV)", 500, 100, true, 1240.0 / 500 - 2.1},
                   Case{"Sodium (2.3 eV)", 600, 100, false, 0}, Case{"Zinc (4.3 eV)", 400, 100, false, 0},
                   Case{"Zinc (4.3 eV)", 250, 10, true, 1240.0 / 250 - 4.3}}) {
                 Sim t("photoelectric");
                 t.set("metal", std::string(c.metal));
                 t.set("wavelength", c.lambda);
                 t.set("intensity", c.intensity);
                 t.run(300);
                 auto r = t.readings();
                 EXPECT_EQ(r["emitting"].get<bool>(), c.emits) << c.metal << " " << c.lambda;
                 EXPECT_NEAR(r["keMax"].get<double>(), c.ke, 1e-9);
                 if (!c.emits) {
                     EXPECT_EQ(r["emitted"], 0) << "nothing below threshold at any intensity";
                 } else {
                     EXPECT_GT(r["emitted"].get<double>(), 0);
                 }
             }
             (void)s;
         }},
        {"chem_titration",
         [](Sim& s) {
             auto pH = [&](const char* acid, double v) {
                 s.set("acid", std::string(acid));
                 s.set("volume", v);
                 s.run(1);
                 return s.readings()["pH"].get<double>();
             };
             EXPECT_NEAR(pH("Hydrochloric acid", 0), 1.00, 0.005);
             EXPECT_NEAR(pH("Hydrochloric acid", 25), 7.00, 0.005);
             EXPECT_NEAR(pH("Ethanoic acid", 25), 8.72, 0.01);
             EXPECT_NEAR(pH("Ethanoic acid", 12.5), -std::log10(1.8e-5), 0.01); // half way: pH = pKa
             EXPECT_LT(pH("Hydrochloric acid", 20), 2.5);                       // barely moves for 20 cm³
             // Phenolphthalein changes at the equivalence point for both; methyl orange misses it
             // for the weak acid.
             s.set("acid", std::string("Ethanoic acid"));
             s.set("volume", 25.0);
             s.set("call", true);
             s.set("indicator", std::string("Phenolphthalein"));
             s.run(1);
             EXPECT_EQ(s.statusKind(), "right");
             s.set("indicator", std::string("Methyl orange"));
             s.run(1);
             EXPECT_EQ(s.statusKind(), "wrong");
             EXPECT_LT(s.readings()["changeVolume"].get<double>(), 5);
         }},
        {"gravity_drop",
         [](Sim& s) {
             s.run(600);
             auto r = s.readings();
             ASSERT_FALSE(r["refLanding"].is_null());
             EXPECT_NEAR(r["refLanding"].get<double>(), 1.48, 0.02);
             for (double mass : {0.5, 20.0}) {
                 Sim t("gravity_drop");
                 t.set("mass", mass);
                 t.run(1);
                 // Released level: the undersides start at the same height.
                 EXPECT_NEAR(t.readings()["ballUnderside"].get<double>(), t.readings()["refUnderside"].get<double>(),
                             1e-9);
                 t.run(600);
                 auto q = t.readings();
                 EXPECT_NEAR(q["ballLanding"].get<double>(), q["refLanding"].get<double>(), 0.02) << mass;
                 EXPECT_EQ(t.statusKind(), "right");
             }
             Sim air("gravity_drop");
             air.set("air", true);
             air.run(600);
             EXPECT_NEAR(air.readings()["refLanding"].get<double>(), 2.22, 0.03);
         }},
        {"optics_lens",
         [](Sim& s) {
             s.set("f", 60.0);
             s.set("u", 150.0);
             s.run(1);
             auto r = s.readings();
             EXPECT_NEAR(r["v"].get<double>(), 100, 1e-9); // 1/60 − 1/150 = 1/100
             EXPECT_NEAR(r["m"].get<double>(), -100.0 / 150, 1e-9);
             EXPECT_TRUE(r["real"].get<bool>());
             s.set("u", 40.0);
             s.run(1);
             r = s.readings();
             EXPECT_NEAR(r["v"].get<double>(), -120, 1e-9); // virtual, on the object's side
             EXPECT_NEAR(r["m"].get<double>(), 3, 1e-9);    // upright and magnified
             EXPECT_FALSE(r["real"].get<bool>());
         }},
        {"ohms_law",
         [](Sim& s) {
             s.set("voltage", 6.0);
             s.set("resistance", 12.0);
             s.set("guess", 0.5);
             s.set("reveal", true);
             s.run(1);
             EXPECT_NEAR(s.readings()["current"].get<double>(), 0.5, 1e-12);
             EXPECT_EQ(s.statusKind(), "right");
             s.set("voltage", 12.0);
             s.run(1);
             EXPECT_NEAR(s.readings()["current"].get<double>(), 1.0, 1e-12);
             EXPECT_EQ(s.statusKind(), "wrong");
         }},
        {"hookes_law",
         [](Sim& s) {
             s.set("k", 40.0);
             s.set("mass", 0.5);
             s.run(1);
             EXPECT_NEAR(s.readings()["equilibrium"].get<double>(), 0.5 * 9.81 / 40, 1e-12);
             // Pull down and let go; the period is 2π√(m/k).
             const double y = 90 + s.readings()["x"].get<double>() * 400;
             s.engine.pointer(0, 120, y);
             s.engine.pointer(1, 120, y + 40);
             s.engine.pointer(2, 120, y + 40);
             s.run(600);
             auto r = s.readings();
             ASSERT_FALSE(r["period"].is_null());
             EXPECT_NEAR(r["period"].get<double>(), 2 * M_PI * std::sqrt(0.5 / 40), 0.005);
         }},
        {"chem_balance",
         [](Sim& s) {
             auto judge = [&](double a, double b, double c, double d) {
                 s.set("a", a);
                 s.set("b", b);
                 s.set("c", c);
                 s.set("d", d);
                 s.run(1);
                 return s.statusKind();
             };
             EXPECT_EQ(judge(1, 2, 1, 2), "right");
             EXPECT_EQ(judge(2, 4, 2, 4), "wrong"); // balanced, not lowest terms
             EXPECT_EQ(judge(1, 1, 1, 2), "wrong");
             s.set("equation", std::string("Fe + O2 → Fe2O3"));
             EXPECT_EQ(judge(4, 3, 2, 1), "right");
         }},
        {"bio_punnett",
         [](Sim& s) {
             struct Cross {
                 const char *a, *b, *ratio;
             };
             for (const Cross& c :
                  {Cross{"Tt", "Tt", "3 : 1"}, Cross{"Tt", "tt", "1 : 1"}, Cross{"TT", "tt", "all tall"},
                   Cross{"TT", "Tt", "all tall"}, Cross{"tt", "tt", "all short"}}) {
                 s.set("mother", std::string(c.a));
                 s.set("father", std::string(c.b));
                 s.set("fill", true);
                 s.set("guess", std::string("3 : 1"));
                 s.run(1);
                 EXPECT_EQ(s.readings()["ratio"], c.ratio) << c.a << " x " << c.b;
                 EXPECT_EQ(s.statusKind(), std::string(c.ratio) == "3 : 1" ? "right" : "wrong");
             }
         }},
        {"probability_galton",
         [](Sim& s) {
             s.set("rate", 200.0);
             s.run(1800); // 30 s: about 6000 beads
             auto r = s.readings();
             const double n = r["dropped"].get<double>();
             ASSERT_GT(n, 3000);
             // Each bin within five standard deviations of n·C(10,k)/2¹⁰.
             double c = 1;
             for (int k = 0; k <= 10; ++k) {
                 const double p = c / 1024, expected = n * p, sd = std::sqrt(n * p * (1 - p));
                 EXPECT_NEAR(r["bins"][k].get<double>(), expected, 5 * sd + 1) << k;
                 c = c * (10 - k) / (k + 1);
             }
         }},
        {"gas_boyle",
         [](Sim& s) {
             s.run(300);
             auto full = s.readings();
             const double speed = full["meanSpeed"].get<double>();
             const double pv1 = full["pressure"].get<double>() * full["volume"].get<double>();
             s.set("volume", 0.5);
             s.run(300);
             auto half = s.readings();
             EXPECT_NEAR(half["meanSpeed"].get<double>(), speed, 1e-9); // the speeds never change
             const double pv2 = half["pressure"].get<double>() * half["volume"].get<double>();
             EXPECT_GT(half["pressure"].get<double>(), full["pressure"].get<double>() * 1.6);
             EXPECT_NEAR(pv2, pv1, 0.12 * pv1);
         }},
        {"electronics_logic_gates",
         [](Sim& s) {
             struct Gate {
                 const char* name;
                 std::vector<bool> table;
             };
             for (const Gate& g : {Gate{"AND", {false, false, false, true}}, Gate{"OR", {false, true, true, true}},
                                   Gate{"XOR", {false, true, true, false}}, Gate{"NAND", {true, true, true, false}},
                                   Gate{"NOR", {true, false, false, false}}}) {
                 s.set("gate", std::string(g.name));
                 s.run(1);
                 auto r = s.readings();
                 for (int i = 0; i < 4; ++i) EXPECT_EQ(r["table"][i].get<bool>(), g.table[i]) << g.name << i;
                 EXPECT_TRUE(r["nandUniversal"].get<bool>());
             }
         }},
        {"em_wave",
         [](Sim& s) {
             for (double f : {50.0, 100.0, 300.0}) {
                 s.set("frequency", f);
                 s.run(1);
                 auto r = s.readings();
                 EXPECT_NEAR(r["wavelength"].get<double>(), 2.998e8 / (f * 1e6), 1e-9);
                 EXPECT_NEAR(r["speed"].get<double>(), 2.998e8, 1);
             }
         }},
        {"emf_force",
         [](Sim& s) {
             s.set("current", 2.0);
             s.set("field", 0.5);
             s.set("angle", 90.0);
             s.run(1);
             auto r = s.readings();
             EXPECT_NEAR(r["magnitude"].get<double>(), 0.5 * 2 * 0.2, 1e-12); // B I L
             EXPECT_NEAR(r["dotWire"].get<double>(), 0, 1e-12);
             EXPECT_NEAR(r["dotField"].get<double>(), 0, 1e-12);
             s.set("angle", 30.0);
             s.run(1);
             EXPECT_NEAR(s.readings()["magnitude"].get<double>(), 0.2 * std::sin(M_PI / 6), 1e-12);
             s.set("angle", 0.0);
             s.run(1);
             EXPECT_NEAR(s.readings()["magnitude"].get<double>(), 0, 1e-12);
             // Wire along y, field along x: L × B points along −z; reversing the current reverses it.
             s.set("angle", 90.0);
             s.run(1);
             EXPECT_NEAR(s.readings()["force"][2].get<double>(), -0.2, 1e-12);
             s.set("current", -2.0);
             s.run(1);
             EXPECT_NEAR(s.readings()["force"][2].get<double>(), 0.2, 1e-12);
         }},
        {"math_tangent",
         [](Sim& s) {
             s.set("x", 1.0);
             s.set("mark", true);
             s.run(1);
             EXPECT_NEAR(s.readings()["gradient"].get<double>(), 0, 1e-12);
             EXPECT_EQ(s.statusKind(), "right");
             s.set("x", 2.0);
             s.run(1);
             EXPECT_NEAR(s.readings()["gradient"].get<double>(), 9, 1e-12);
             EXPECT_EQ(s.statusKind(), "wrong");
         }},
        {"math_unit_circle",
         [](Sim& s) {
             s.set("angle", 120.0);
             s.run(1);
             auto r = s.readings();
             EXPECT_NEAR(r["cos"].get<double>(), -0.5, 1e-12);
             EXPECT_NEAR(r["sin"].get<double>(), std::sqrt(3.0) / 2, 1e-12);
         }},
        {"math_pythagoras",
         [](Sim& s) {
             for (double t : {0.1, 0.35, 0.5, 0.9}) {
                 s.set("corner", t);
                 s.run(1);
                 auto r = s.readings();
                 EXPECT_NEAR(r["a2"].get<double>() + r["b2"].get<double>(), r["c2"].get<double>(), 1e-6) << t;
                 EXPECT_NEAR(r["angleC"].get<double>(), 90, 1e-6) << "the right angle stays on the semicircle";
             }
         }},
        {"geometry_circle_theorem",
         [](Sim& s) {
             for (double p : {150.0, 180.0, 210.0}) {
                 for (double span : {60.0, 100.0, 150.0}) {
                     s.set("p", p);
                     s.set("span", span);
                     s.run(1);
                     auto r = s.readings();
                     EXPECT_NEAR(r["centre"].get<double>(), span, 1e-6);
                     EXPECT_NEAR(r["centre"].get<double>(), 2 * r["edge"].get<double>(), 1e-6) << p << " " << span;
                 }
             }
         }},
        {"history_timeline",
         [](Sim& s) {
             EXPECT_FALSE(s.readings()["solved"].get<bool>());
             // Selection sort by taps: pick a card, then the card to swap it with.
             for (int i = 0; i < 6; ++i) {
                 auto years = s.readings()["years"];
                 int best = i;
                 for (int j = i + 1; j < 6; ++j)
                     if (years[j].get<double>() < years[best].get<double>()) best = j;
                 if (best == i) continue;
                 s.engine.pointer(0, 100, 20 + i * 52 + 20);
                 s.engine.pointer(0, 100, 20 + best * 52 + 20);
             }
             auto r = s.readings();
             EXPECT_TRUE(r["solved"].get<bool>());
             EXPECT_EQ(r["years"].dump(), "[1215.0,1453.0,1492.0,1789.0,1903.0,1969.0]");
             s.run(1);
             EXPECT_EQ(s.statusKind(), "right");
         }},
        {"account_trial_balance",
         [](Sim& s) {
             const double missing = s.readings()["missing"].get<double>();
             EXPECT_EQ(missing, 60000 + 8500 + 12300 + 4200 + 3600 - (20000 + 6400 + 45000));
             s.set("amount", missing);
             s.set("enter", true);
             s.set("column", std::string("Debit"));
             s.run(1);
             EXPECT_EQ(s.statusKind(), "wrong"); // right figure, wrong column
             s.set("column", std::string("Credit"));
             s.run(1);
             EXPECT_EQ(s.statusKind(), "right");
         }},
        {"llm_next_token",
         [](Sim& s) {
             const std::vector<double> z{3.1, 2.2, 1.9, 0.8, -0.5};
             for (double t : {0.5, 1.0, 2.0}) {
                 s.set("temperature", t);
                 s.run(1);
                 auto p = s.readings()["p"];
                 double sum = 0;
                 for (double v : z) sum += std::exp(v / t);
                 for (int i = 0; i < 5; ++i) EXPECT_NEAR(p[i].get<double>(), std::exp(z[i] / t) / sum, 1e-12);
             }
             s.set("temperature", 0.0);
             s.run(1);
             EXPECT_EQ(s.readings()["p"].dump(), "[1.0,0.0,0.0,0.0,0.0]"); // the arg-max
         }},
        {"organic_isomers",
         [](Sim& s) {
             EXPECT_EQ(s.readings()["formulas"].dump(), R"(["C5H12","C5H12","C5H12"])");
             s.set("ask", std::string("2-methylbutane"));
             s.run(1);
             s.engine.pointer(0, 10 + 130 + 60, 160); // the middle structure
             EXPECT_EQ(s.readings()["picked"], "2-methylbutane");
             EXPECT_EQ(s.statusKind(), "right");
             s.engine.pointer(0, 10 + 60, 160);
             EXPECT_EQ(s.readings()["picked"], "pentane");
             EXPECT_EQ(s.statusKind(), "wrong");
         }},
        {"bio_neuron",
         [](Sim& s) {
             s.engine.pointer(0, 230, 310); // the "axon" label
             s.engine.pointer(1, 200, 135);
             s.engine.pointer(2, 200, 135); // onto the myelin sheath
             EXPECT_EQ(s.statusKind(), "wrong");
             EXPECT_NE(s.engine.readStatus()->message.find("myelin sheath"), std::string::npos);
             s.engine.pointer(0, 175, 130);
             s.engine.pointer(2, 265, 135); // onto the bare axon
             EXPECT_EQ(s.readings()["at"], "axon");
             EXPECT_EQ(s.readings()["placed"], 1);
         }},
        {"sociology_schelling",
         [](Sim& s) {
             s.set("want", 0.3);
             s.set("speed", 400.0);
             s.run(3600);
             auto r = s.readings();
             EXPECT_GT(r["moves"].get<double>(), 50);
             EXPECT_GT(r["similarity"].get<double>(), r["initial"].get<double>() + 0.1)
                 << "a mild preference still separates the grid";
         }},
    };
    return r;
}

} // namespace

TEST(GalleryBundles, EachLoadsDrawsAndRunsWithoutErrors) {
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        Sim s(row.name);
        EXPECT_FALSE(s.engine.draw().empty());
        s.run(600);
        EXPECT_TRUE(s.engine.errorLines().empty()) << s.engine.errorText();
        EXPECT_TRUE(s.engine.readStatus().has_value());
    }
}

TEST(GalleryBundles, EachTeachesItsScience) {
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        Sim s(row.name);
        row.check(s);
        EXPECT_TRUE(s.engine.errorLines().empty()) << s.engine.errorText();
    }
}

TEST(GalleryBundles, TheTableNamesEveryBundleOnce) {
    const auto& entries = galleryEntries();
    ASSERT_EQ(entries.size(), 25u);
    std::set<std::string> paths;
    for (const auto& e : entries) paths.insert(e.assetPath);
    EXPECT_EQ(paths.size(), 25u);
    for (const Row& row : rows())
        EXPECT_TRUE(paths.count(std::string("assets/experiments/") + row.name + ".wbc")) << row.name;
}
