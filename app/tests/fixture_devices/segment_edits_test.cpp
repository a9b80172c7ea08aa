// The segment arithmetic of the device details: which steps are allowed and what they do.
#include "pages/settings/fixture_device_details.h"

#include "../waits.h"

using namespace gl;

namespace {

// Checks the segment edits on plain lists of half-open ranges, where each segment's end is the
// next one's start. Both tests are table-driven: a row names a control or an edit by a string, the
// test maps that string to a SegmentEdits call, and the result is compared with the row's
// expectation. The edits change the list in place, so each row builds its own list.
std::vector<SegmentDefinition> segs(std::initializer_list<std::pair<int, int>> ranges) {
    std::vector<SegmentDefinition> out;
    for (auto [s, e] : ranges) out.emplace_back(QString(), s, e);
    return out;
}

// One string covers the number, order and bounds of the segments, so a single comparison checks
// them all; segment names are left out.
QString show(const std::vector<SegmentDefinition> &s) {
    QStringList parts;
    for (const auto &x : s) parts << QStringLiteral("%1-%2").arg(x.start()).arg(x.end());
    return parts.join(u' ');
}

} // namespace

class SegmentEditsTest : public QObject {
    Q_OBJECT
private slots:
    void enabling_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("step");
        QTest::addColumn<bool>("enabled");
        // [0,10) [10,20) [20,31) [31,32)
        QTest::newRow("first start never moves") << "decStart" << 0 << 1 << false;
        QTest::newRow("last end never moves") << "incEnd" << 3 << 1 << false;
        // 10 + 10 reaches the end at 20 and would leave the segment no light.
        QTest::newRow("+10 start on 10 lights") << "incStart" << 1 << 10 << false;
        // 20 + 10 leaves [30,31), the one light a segment must keep.
        QTest::newRow("+10 start on 11 lights") << "incStart" << 2 << 10 << true;
        // Moving the end from 31 to 32 would use up [31,32), the neighbour's only light.
        QTest::newRow("+1 end into a one-light neighbour") << "incEnd" << 2 << 1 << false;
        // The shared boundary moves from 10 to 9 and the neighbour keeps [0,9).
        QTest::newRow("-1 start keeps the neighbour") << "decStart" << 1 << 1 << true;
        // The boundary would land on 0 and leave the neighbour [0,0).
        QTest::newRow("-10 start empties the neighbour") << "decStart" << 1 << 10 << false;
        // Splitting takes no step, so the 0 in the step column goes unused.
        QTest::newRow("one light cannot split") << "split" << 3 << 0 << false;
        QTest::newRow("two lights split") << "split" << 0 << 0 << true;
    }
    void enabling() {
        QFETCH(QString, control);
        QFETCH(int, index);
        QFETCH(int, step);
        QFETCH(bool, enabled);
        const auto s = segs({{0, 10}, {10, 20}, {20, 31}, {31, 32}});
        const size_t i = static_cast<size_t>(index);
        const bool got = control == u"decStart" ? SegmentEdits::canDecreaseStart(s, i, step)
                         : control == u"incStart" ? SegmentEdits::canIncreaseStart(s, i, step)
                         : control == u"decEnd"   ? SegmentEdits::canDecreaseEnd(s, i, step)
                         : control == u"incEnd"   ? SegmentEdits::canIncreaseEnd(s, i, step)
                                                  : SegmentEdits::canSplit(s, i);
        QCOMPARE(got, enabled);
    }

    void edits_data() {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("after");
        // An odd count gives the smaller part to the first half: 5 lights become 2 and 3.
        QTest::newRow("split 5") << "split" << 0 << "0-2 2-5 5-10 10-30";
        // The following segment takes over the removed range, so its start drops from 5 to 0.
        QTest::newRow("remove first") << "remove" << 0 << "0-10 10-30";
        QTest::newRow("remove middle") << "remove" << 1 << "0-5 5-30";
        // With no following segment, the previous one stretches to the light count, which is why
        // remove is also given 30.
        QTest::newRow("remove last") << "remove" << 2 << "0-5 5-30";
        // Both sides of a boundary move together: the end of the first and the start of the second
        // become 6.
        QTest::newRow("end +1") << "end+1" << 0 << "0-6 6-10 10-30";
        QTest::newRow("start -1") << "start-1" << 2 << "0-5 5-9 9-30";
    }
    void edits() {
        QFETCH(QString, edit);
        QFETCH(int, index);
        QFETCH(QString, after);
        auto s = segs({{0, 5}, {5, 10}, {10, 30}});
        const size_t i = static_cast<size_t>(index);
        if (edit == u"split") SegmentEdits::split(s, i);
        else if (edit == u"remove") SegmentEdits::remove(s, i, 30);
        else if (edit == u"end+1") SegmentEdits::modifyEnd(s, i, 1);
        else SegmentEdits::modifyStart(s, i, -1);
        QCOMPARE(show(s), after);
    }
};

// Returns what qExec returns, the number of failed tests, so zero means success.
int runSegmentEditsTest(int argc, char **argv) {
    SegmentEditsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "segment_edits_test.moc"
