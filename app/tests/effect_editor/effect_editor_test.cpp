#include <QTest>
class T : public QObject { Q_OBJECT };
QTEST_MAIN(T)
#include "effect_editor_test.moc"
