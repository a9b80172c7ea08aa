/*
 * Feeds names to gl::deriveFilename() and compares the stems: accents are folded, letters lowered,
 * runs of blanks become one underscore and other signs vanish. Further rows cover the fallback for
 * names that leave nothing, and a last test covers the length cap.
 */
#include "data/filename_util.h"

#include "../waits.h"

class TstKitFilename : public QObject {
    Q_OBJECT
private slots:
    void derive_data();
    void derive();
    void longNamesAreCapped();
};

void TstKitFilename::derive_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("stem");
    auto row = [](const char *tag, const char *name, const char *stem) {
        QTest::newRow(tag) << QString::fromUtf8(name) << QString::fromUtf8(stem);
    };
    row("accents, double blank, punctuation", "Crème Brûlée  Mix!", "creme_brulee_mix");
    row("combining accent composes", "Cre\xcc\x81me", "creme");
    row("precomposed", "Créme", "creme");
    row("sharp s", "Straße", "strasse");
    row("small ae", "æther", "aether");
    row("capital AE like its small form", "Æther", "aether");
    row("capital OE", "Œuvre", "oeuvre");
    row("capital Y diaeresis", "Ÿ Ÿ", "y_y");
    row("every table entry", "áàâäãå éèêë íìîï óòôöõø úùûü ýÿ ñ ç ÁÀÂÄÃÅ ÉÈÊË ÍÌÎÏ ÓÒÔÖÕØ ÚÙÛÜ Ý Ñ Ç",
        "aaaaaa_eeee_iiii_oooooo_uuuu_yy_n_c_aaaaaa_eeee_iiii_oooooo_uuuu_y_n_c");
    row("underscore and digits stay", "Mix_2", "mix_2");
    // The literal is split before the c because a hex escape takes in every hex digit that
    // follows. Blanks at the ends vanish and each run inside gives one underscore.
    row("tabs and other blanks", "\t a\t\tb\xe2\x80\x83\xc2\xa0" "c\xe3\x80\x80 ", "a_b_c");
    row("other scripts removed", "Ωmega Мир 光 x", "mega_x");
    row("outside the basic plane", "a\xf0\x9f\x8e\x89" "b", "ab");
    row("punctuation only falls back", "!?.,;", "untitled");
    row("empty falls back", "", "untitled");
    row("blanks only fall back", "   \t", "untitled");
    // Windows reserves these names for devices, so they get a trailing underscore. The comparison
    // comes after cleaning, which is why " nul " and "LPT9!" are caught too.
    row("device name con", "CON", "con_");
    row("device name nul with blanks", " nul ", "nul_");
    row("device name com1", "Com1", "com1_");
    row("device name lpt9", "LPT9!", "lpt9_");
    row("not a device name", "console", "console");
    row("com10 is not reserved", "com10", "com10");
}

void TstKitFilename::derive() {
    QFETCH(QString, name);
    QFETCH(QString, stem);
    QCOMPARE(gl::deriveFilename(name), stem);
}

void TstKitFilename::longNamesAreCapped() {
    const QString word = QStringLiteral("abcdefghi ");
    QString name;
    // Thirty times nine letters and a blank: 300 characters.
    for (int i = 0; i < 30; ++i) name += word;
    const QString stem = gl::deriveFilename(name);
    QVERIFY(stem.size() <= gl::kMaxFilenameStem);
    QVERIFY(stem.startsWith(QStringLiteral("abcdefghi_abcdefghi")));
    // A cut can fall just behind a word, which would leave its underscore at the end.
    QVERIFY(!stem.endsWith(QLatin1Char('_')));
}

QTEST_GUILESS_MAIN(TstKitFilename)
#include "tst_kit_filename.moc"
