// The training log as read back from its file: a line whose numbers are damaged is left
// out, and only numbers written out in full with a decimal point are taken.
#include <QtTest>

#include "ui/training/TrainingLog.h"

class TrainingLogTest : public QObject {
    Q_OBJECT
private slots:
    void onlyWholeNumbersAreTaken_data()
    {
        QTest::addColumn<QString>("hours");
        QTest::addColumn<QString>("charge");
        QTest::addColumn<bool>("kept");
        const struct {
            const char *Row, *Hours, *Charge;
            bool Kept;
        } rows[] = {
            {"plain", "1.5", "2.25", true},        {"exponent", "1e-3", "", true},  // an empty optional value
            {"blanks", " 2 ", " 3.5", true},       {"comma", "1,5", "2", false},    // also splits the line
            {"infinite hours", "inf", "2", false}, {"nan charge", "1", "nan", false},
            {"cut exponent", "1e", "2", false},    {"hex", "0x10", "2", false},
            {"empty hours", "", "2", false},       {"trailing text", "1.5h", "2", false},
        };
        for (const auto &r : rows)
            QTest::newRow(r.Row) << QString::fromLatin1(r.Hours) << QString::fromLatin1(r.Charge) << r.Kept;
    }
    void onlyWholeNumbersAreTaken()
    {
        QFETCH(QString, hours);
        QFETCH(QString, charge);
        QFETCH(bool, kept);
        const QString good = QStringLiteral("2026-06-01T10:00:00,0.5,1,2,13.1");
        const QString text = TrainingCsv::Header() + QLatin1Char('\n') + good + QLatin1Char('\n') +
                             QStringLiteral("2026-06-01T10:01:00,%1,%2,,12.9").arg(hours, charge) + QLatin1Char('\n');
        const auto log = TrainingCsv::ParseLog(text);
        QVERIFY(log.has_value());
        QCOMPARE(log->Points.size(), size_t(kept ? 2 : 1));
        QCOMPARE(log->Points.front().Hours, 0.5);
        if (kept) {
            const TrainingPoint &p = log->Points.back();
            QVERIFY(std::isfinite(p.Hours));
            QVERIFY(!p.Discharge.has_value());
            QCOMPARE(p.Voltage.value_or(0), 12.9f);
        }
    }
};

QTEST_GUILESS_MAIN(TrainingLogTest)
#include "TrainingLog_test.moc"
