// The session area's texts and figures, computed apart from the views: the countdown's
// ring and spoken value, whose session it is, the objective, END's spoken label, the
// break's title and answers, and the roster's rows, overflow and video marks.

#include "UI/Menubar/Components/Session/BreakTimerSectionContent.h"
#include "UI/Menubar/Components/Session/SessionCountdown.h"
#include "UI/Menubar/Components/Session/SessionMembersListContent.h"
#include "UI/Menubar/Components/Session/YourTimerSectionContent.h"
#include "Video/Session/VideoMemberMarks.h"
#include "support/MenubarViewModelFixture.h"

#include <QHash>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using namespace MenubarViewModelFixture;
using State = SessionMember::State;

namespace {

// Checks the values that the session area's views show, without loading a view. The first tests
// hand ready-made states, members and numbers to static functions and compare the texts and
// figures that come back. The later ones attach a content object to a fixture's view model, change
// the view model and read the object again, counting its signals on the way: changed for a full
// re-read, ticked for the countdown alone. Spies are mostly attached after setViewModel(), so that
// attaching is not counted. The helpers in this namespace build members, followers and breaks, so
// a test spells out only what it varies.
SessionMember member(const QString &name, State state, std::optional<QString> label = std::nullopt, bool isHost = false)
{
    // The id is the name in lower case. The video test relies on this when it sets marks for "ada"
    // and "cy".
    return SessionMember{name.toLower(), name, state, std::move(label), isHost};
}

// Makes P1, P2 and so on, all focusing and without a task; a count of 0 gives an empty list.
// rosterLimits() uses the numbers in the names to check the order of the rows.
QList<SessionMember> people(int count)
{
    QList<SessionMember> list;
    for (int i = 1; i <= count; ++i)
        list.append(member(QStringLiteral("P%1").arg(i), State::Focusing));
    return list;
}

// Stands in for a video session that is available, with its marks kept by member id.
class MarksStub : public VideoMemberMarks {
public:
    QHash<QString, VideoMemberMark> marks;
    bool isAvailable() const override { return true; }
    // An unknown id gives no mark at all, which differs from a mark with both flags off. The tests
    // use both cases.
    std::optional<VideoMemberMark> mark(const QString &id) const override
    {
        return marks.contains(id) ? std::optional(marks.value(id)) : std::nullopt;
    }
    // Stores the mark before it emits, so a listener that reads back during the signal already
    // finds the new one. The signal goes out even when the mark is the same as before.
    void set(const QString &id, VideoMemberMark mark)
    {
        marks.insert(id, mark);
        emit changed();
    }
};

// Only the host's name and the objective matter to the tests; the other fields are fixed.
SessionState follower(const QString &hostName, const QString &objective = QStringLiteral("Essay"))
{
    return SessionState(SessionState::Follower{hostName, objective, {}, 1500, {}});
}

// One kind of state covers both breaks: without a host name it is the user's own, with one it is
// the pod's.
SessionState podBreak(std::optional<QString> hostName, QList<PodMemberStatus> members = {})
{
    return SessionState(SessionState::OnBreak{{}, 300, std::move(hostName), std::move(members)});
}

} // namespace

// Lets a test data column hold an optional mark. The macro specialises a Qt template, so it has to
// stand outside the unnamed namespace.
Q_DECLARE_METATYPE(std::optional<VideoMemberMark>)

class SessionAreaContentTest : public QObject {
    Q_OBJECT

private slots:
    // The sweep is 360 degrees times the part of the period that is gone, held between 0 and 360.
    // The spoken text depends on the remaining time alone.
    void countdownFigures_data()
    {
        QTest::addColumn<double>("remaining");
        QTest::addColumn<double>("duration");
        QTest::addColumn<double>("sweep");
        QTest::addColumn<QString>("spoken");

        QTest::newRow("untouched") << 1500.0 << 1500.0 << 0.0 << "25 minutes";
        // 1125 of 1500 s are left, so 1 - 0.75 = 0.25 is gone and the ring covers 90 degrees. 1125
        // s is 18 times 60 plus 45.
        QTest::newRow("a quarter gone") << 1125.0 << 1500.0 << 90.0 << "18 minutes 45 seconds";
        // Speech drops the fraction, while the ring keeps it: the sweep is computed from 59.9, not
        // 59, and comes to about 345.6 degrees.
        QTest::newRow("fraction dropped") << 59.9 << 1500.0 << 360.0 * (1 - 59.9 / 1500) << "59 seconds";
        QTest::newRow("under a second") << 0.4 << 300.0 << 360.0 * (1 - 0.4 / 300) << "0 seconds";
        QTest::newRow("all gone: full circle") << 0.0 << 1500.0 << 360.0 << "0 seconds";
        // Thirty seconds over gives a progress of 1.02, or 367.2 degrees, which is cut back to a
        // full circle. Speech stops at 0 and does not count below it.
        QTest::newRow("overdue stays full") << -30.0 << 1500.0 << 360.0 << "0 seconds";
        // A duration of 0 cannot be divided by, so the sweep is 0; the remaining time is still
        // spoken.
        QTest::newRow("no duration: track alone") << 42.0 << 0.0 << 0.0 << "42 seconds";
        // Progress is 1 - 2000/1500, about -0.33, and the negative sweep is raised to 0. Speech
        // keeps the full 2000 s, which is 33 times 60 plus 20.
        QTest::newRow("more left than the period") << 2000.0 << 1500.0 << 0.0 << "33 minutes 20 seconds";
        // Comparisons with NaN are false, so it can pass through an ordinary clamp unchanged. It
        // has to be caught by itself and give an empty ring and "0 seconds".
        QTest::newRow("not a number") << std::nan("") << 1500.0 << 0.0 << "0 seconds";
        QTest::newRow("endless") << std::numeric_limits<double>::infinity() << 0.0 << 0.0 << "0 seconds";
    }

    void countdownFigures()
    {
        QFETCH(double, remaining);
        QFETCH(double, duration);
        QFETCH(double, sweep);
        QFETCH(QString, spoken);
        // QCOMPARE allows doubles a tiny relative difference, so the fractions in the rows need
        // not match to the last bit. An expected 0 still has to be met exactly.
        QCOMPARE(SessionCountdown::sweepDegrees(SessionCountdown::progress(remaining, duration)), sweep);
        QCOMPARE(SessionCountdown::spokenRemaining(remaining), spoken);
    }

    // The limits belong to sweepDegrees(), not to progress(). Here 1 - (-750/1500) stays 1.5 and 1
    // - 3000/1500 stays -1; code that uses progress() directly must expect values outside 0 to 1.
    void progressIsNotClamped()
    {
        QCOMPARE(SessionCountdown::progress(-750, 1500), 1.5);
        QCOMPARE(SessionCountdown::progress(3000, 1500), -1.0);
    }

    // Names and objectives lose the spaces and line breaks around them before use. What is blank
    // after that counts as missing and gets a general wording in its place.
    void ownershipAndObjective_data()
    {
        QTest::addColumn<SessionState>("state");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("hostName");
        QTest::addColumn<QString>("objective");

        QTest::newRow("host") << SessionState(SessionState::Host{QStringLiteral("  Essay \n")})
                              << "Hosting your own session"
                              << ""
                              << "Essay";
        QTest::newRow("host, blank objective")
            << SessionState(SessionState::Host{QStringLiteral(" \n ")}) << "Hosting your own session"
            << ""
            << "Focus session";
        QTest::newRow("follower") << follower(QStringLiteral(" Hana\n")) << QStringLiteral("Joined Hana\u2019s session")
                                  << "Hana"
                                  << "Essay";
        QTest::newRow("follower of a blank name")
            << follower(QStringLiteral("  "), QString()) << QStringLiteral("Joined a friend\u2019s session") << ""
            << "Focus session";
        // Neither a break nor idle is a focus session, so all three texts are empty, without even
        // the "Focus session" fallback.
        QTest::newRow("own break") << podBreak(std::nullopt) << ""
                                   << ""
                                   << "";
        QTest::newRow("idle") << SessionState() << ""
                              << ""
                              << "";
    }

    void ownershipAndObjective()
    {
        QFETCH(SessionState, state);
        QFETCH(QString, title);
        QFETCH(QString, hostName);
        QFETCH(QString, objective);
        QCOMPARE(YourTimerSectionContent::sessionOwnershipTitle(state), title);
        // The function returns an optional; value_or turns a missing name into the empty string
        // used in the rows.
        QCOMPARE(YourTimerSectionContent::ownershipHostName(state).value_or(QString()), hostName);
        QCOMPARE(YourTimerSectionContent::displayedObjective(state), objective);
    }

    // END's label follows what would really happen: a host ends the session and someone on their
    // own break ends that break, while a follower leaves the session, or the pod when in one.
    void endAndBreakTitles_data()
    {
        QTest::addColumn<SessionState>("state");
        QTest::addColumn<bool>("inPod");
        QTest::addColumn<QString>("endLabel");
        QTest::addColumn<QString>("breakTitle");

        QTest::newRow("host") << SessionState(SessionState::Host{}) << false << "End session"
                              << "";
        QTest::newRow("follower") << follower("Hana") << false << "Leave session"
                                  << "";
        QTest::newRow("follower in a pod") << follower("Hana") << true << "Leave pod"
                                           << "";
        QTest::newRow("own break") << podBreak(std::nullopt) << false << "End break"
                                   << "Your break";
        // Unlike the ownership title, which trims the host's name, the break title uses it
        // unchanged, with its leading space.
        QTest::newRow("pod break, name kept as it is")
            << podBreak(QStringLiteral(" Host C")) << true << "Leave pod" << QStringLiteral(" Host C\u2019s break");
        QTest::newRow("idle") << SessionState() << false << ""
                              << "";
    }

    void endAndBreakTitles()
    {
        QFETCH(SessionState, state);
        QFETCH(bool, inPod);
        QFETCH(QString, endLabel);
        QFETCH(QString, breakTitle);
        // The id is arbitrary. The rows vary only whether there is a pod host or none.
        const std::optional<QString> podHost = inPod ? std::optional<QString>("host-9") : std::nullopt;
        QCOMPARE(BreakTimerSectionContent::endSpokenLabel(state, podHost), endLabel);
        QCOMPARE(BreakTimerSectionContent::title(state), breakTitle);
    }

    // Three texts from one member. detail is the shortest: a task takes the place of "Focusing",
    // and being away takes the place of the task. title puts the name in front and keeps the task
    // of someone away. The spoken label writes it all out in a fixed order: name, host, state,
    // task.
    void memberTexts_data()
    {
        QTest::addColumn<SessionMember>("member");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("spoken");

        QTest::newRow("focusing with a task")
            << member("Ada", State::Focusing, QStringLiteral(" Proofs \n")) << "Proofs"
            << QStringLiteral("Ada \u00B7 Proofs") << "Ada, focusing, working on Proofs";
        QTest::newRow("focusing host with a task")
            << member("Ada", State::Focusing, QStringLiteral("Proofs"), true) << QStringLiteral("Host \u00B7 Proofs")
            << QStringLiteral("Ada \u00B7 Host \u00B7 Proofs") << "Ada, host, focusing, working on Proofs";
        // The label is trimmed before it is tested, so three spaces count the same as no label,
        // and the state is shown instead.
        QTest::newRow("task of spaces is no task")
            << member("Ada", State::Focusing, QStringLiteral("   ")) << "Focusing"
            << QStringLiteral("Ada \u00B7 Focusing") << "Ada, focusing";
        QTest::newRow("host without a task") << member("Ada", State::Focusing, std::nullopt, true) << "Host"
                                             << QStringLiteral("Ada \u00B7 Host") << "Ada, host, focusing";
        QTest::newRow("away: the task only in the tooltip")
            << member("Bo", State::Away, QStringLiteral("Mail")) << "Away"
            << QStringLiteral("Bo \u00B7 Away \u00B7 Mail") << "Bo, away, working on Mail";
        QTest::newRow("away host") << member("Bo", State::Away, QStringLiteral("Mail"), true)
                                   << QStringLiteral("Host \u00B7 Away")
                                   << QStringLiteral("Bo \u00B7 Host \u00B7 Away \u00B7 Mail")
                                   << "Bo, host, away, working on Mail";
        // Having left outranks the rest: the task disappears from all three texts and "Host" from
        // the two written ones. Only the spoken label still says host.
        QTest::newRow("a host who left") << member("Cy", State::Left, QStringLiteral("Mail"), true) << "Left"
                                         << QStringLiteral("Cy \u00B7 Left") << "Cy, host, left the session";
    }

    void memberTexts()
    {
        QFETCH(SessionMember, member);
        QFETCH(QString, detail);
        QFETCH(QString, title);
        QFETCH(QString, spoken);
        QCOMPARE(SessionMembersListContent::detail(member), detail);
        QCOMPARE(SessionMembersListContent::title(member), title);
        QCOMPARE(SessionMembersListContent::spokenLabel(member), spoken);
    }

    void videoSpokenLabel_data()
    {
        // The first flag of a mark stands for video and the second for a public space, as the rows
        // below show.
        QTest::addColumn<std::optional<VideoMemberMark>>("mark");
        QTest::addColumn<QString>("spoken");
        QTest::newRow("none") << std::optional<VideoMemberMark>() << "";
        // A mark with both flags off is spoken like no mark at all.
        QTest::newRow("neither flag") << std::optional(VideoMemberMark{false, false}) << "";
        QTest::newRow("video") << std::optional(VideoMemberMark{true, false}) << "video on";
        QTest::newRow("public") << std::optional(VideoMemberMark{false, true}) << "in a public space";
        QTest::newRow("both") << std::optional(VideoMemberMark{true, true}) << "video on, in a public space";
    }

    void videoSpokenLabel()
    {
        QFETCH(std::optional<VideoMemberMark>, mark);
        QFETCH(QString, spoken);
        QCOMPARE(SessionMembersListContent::videoSpokenLabel(mark), spoken);
    }

    void overflowSpokenLabel()
    {
        // Four people fill the places that show when the roster is collapsed, so Eve, the fifth,
        // is the first one hidden and the only one named.
        QList<SessionMember> five = people(4);
        five.append(member("Eve", State::Away, QStringLiteral("Tea")));
        QCOMPARE(SessionMembersListContent::overflowSpokenLabel(five, false),
                 QStringLiteral("Show 1 more: Eve, away, working on Tea"));
        QList<SessionMember> six = five;
        six.append(member("Fay", State::Left));
        // Hidden people are joined with a semicolon, because each one's own label already contains
        // commas.
        QCOMPARE(SessionMembersListContent::overflowSpokenLabel(six, false),
                 QStringLiteral("Show 2 more: Eve, away, working on Tea; Fay, left the session"));
        // Expanded, the label tells what the control does next and names nobody.
        QCOMPARE(SessionMembersListContent::overflowSpokenLabel(six, true), QStringLiteral("Show fewer people"));
        // With fewer than four people the number stays at 0 instead of going negative, and the
        // list after the colon is empty.
        QCOMPARE(SessionMembersListContent::overflowSpokenLabel(people(3), false), QStringLiteral("Show 0 more: "));
    }

    // An initial is the first character as a reader sees it, in upper case and after any leading
    // white space. That may be several QChars, so taking the first one alone would break the rows
    // below.
    void initialIsOneWholeCharacter_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("initial");
        QTest::newRow("plain") << "ada"
                               << "A";
        QTest::newRow("leading space and line break") << " \n zoë"
                                                      << "Z";
        QTest::newRow("accented") << QStringLiteral("élodie") << QStringLiteral("É");
        // The letter and its accent are two scalars but one visible character; both have to be
        // kept, and the letter is still raised to upper case.
        QTest::newRow("combining mark kept") << QStringLiteral("e\u0301mile") << QStringLiteral("E\u0301");
        // This scalar takes two UTF-16 units in a QString. The first alone is half a surrogate
        // pair and cannot be drawn.
        QTest::newRow("astral scalar not halved") << QStringLiteral("\U0001F600 Sam") << QStringLiteral("\U0001F600");
        // Two scalars, four UTF-16 units, make up one flag. Stopping after the first scalar would
        // leave a lone indicator letter.
        QTest::newRow("flag of two scalars")
            << QStringLiteral("\U0001F1EF\U0001F1F5 Ken") << QStringLiteral("\U0001F1EF\U0001F1F5");
        QTest::newRow("blank") << "  \n"
                               << "";
    }

    void initialIsOneWholeCharacter()
    {
        QFETCH(QString, name);
        QFETCH(QString, initial);
        QCOMPARE(SessionMembersListContent::initial(name), initial);
    }

    // Collapsed, at most four rows show. The overflow control appears from five people on and
    // stays when expanded, as the way back. Scrolling needs both the expanded roster and more than
    // eight people, so 8 and 9 are the rows on either side of that limit. The badge is the count
    // less four, but not below 0: 9 people give "+5".
    void rosterLimits_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("expanded");
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("overflow");
        QTest::addColumn<bool>("scrolls");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("text");

        QTest::newRow("0") << 0 << false << 0 << false << false << "+0"
                           << "more";
        QTest::newRow("4 collapsed") << 4 << false << 4 << false << false << "+0"
                                     << "more";
        // The wording follows the expanded flag alone, so it reads "Show fewer" even though four
        // people need no overflow control.
        QTest::newRow("4 expanded") << 4 << true << 4 << false << false << "+0"
                                    << "Show fewer";
        QTest::newRow("5 collapsed") << 5 << false << 4 << true << false << "+1"
                                     << "more";
        QTest::newRow("8 expanded, in place") << 8 << true << 8 << true << false << "+4"
                                              << "Show fewer";
        QTest::newRow("9 collapsed") << 9 << false << 4 << true << false << "+5"
                                     << "more";
        QTest::newRow("9 expanded, scrolling") << 9 << true << 9 << true << true << "+5"
                                               << "Show fewer";
    }

    void rosterLimits()
    {
        QFETCH(int, count);
        QFETCH(bool, expanded);
        Fixture f;
        f.vm().setSessionMembers(people(count));
        f.vm().setShowsAllSessionMembers(expanded);
        SessionMembersListContent content;
        content.setViewModel(&f.vm());

        QCOMPARE(content.isEmpty(), count == 0);
        const QVariantList rows = content.rows();
        // size() returns qsizetype, while the column was declared as int. QTEST wants exactly the
        // column's type, hence the conversion.
        QTEST(int(rows.size()), "rows");
        QTEST(content.showsOverflow(), "overflow");
        QTEST(content.scrolls(), "scrolls");
        QTEST(content.overflowBadge(), "badge");
        QTEST(content.overflowText(), "text");
        // The names prove that the order is kept and that a collapsed roster shows the first four
        // people, not some other four.
        for (int i = 0; i < rows.size(); ++i)
            QCOMPARE(rows.at(i).toMap().value("name").toString(), QStringLiteral("P%1").arg(i + 1));
    }

    void rosterFollowsTheViewModelAndToggles()
    {
        Fixture f;
        SessionMembersListContent content;
        content.setViewModel(&f.vm());
        QSignalSpy changed(&content, &SessionMembersListContent::changed);
        f.vm().setSessionMembers(people(6));
        // A new list is announced once, not once for each of the six people.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(content.rows().size(), 4);
        // The expanded flag is kept in the view model, not in the content. toggle() changes it
        // there, and the rows follow from it.
        content.toggle();
        QVERIFY(f.vm().showsAllSessionMembers());
        QCOMPARE(content.rows().size(), 6);
        QCOMPARE(content.overflowSpokenLabel(), QStringLiteral("Show fewer people"));
        content.toggle();
        QCOMPARE(content.rows().size(), 4);
    }

    void aReplacedViewModelIsNoLongerHeard()
    {
        Fixture first;
        Fixture second;
        YourTimerSectionContent content;
        content.setViewModel(&first.vm());
        // Setting a second view model has to end the connection to the first; otherwise a session
        // started there would still cause signals here.
        content.setViewModel(&second.vm());
        QSignalSpy changed(&content, &SessionAreaContent::changed);
        first.vm().startOwnSession(QStringLiteral("Elsewhere"));
        QCOMPARE(changed.size(), 0);
        // The first view model now has a session running. Still being idle shows that the content
        // reads only the second one.
        QCOMPARE(content.face(), QStringLiteral("idle"));
        second.vm().startOwnSession(QStringLiteral("Here"));
        QVERIFY(changed.size() > 0);
        QCOMPARE(content.objective(), QStringLiteral("Here"));
    }

    void videoMarksReachTheRows()
    {
        Fixture f;
        f.vm().setSessionMembers({member("Ada", State::Focusing, QStringLiteral("Proofs"), true),
                                  member("Bo", State::Away), member("Cy", State::Focusing)});
        // Declared before the content that is given its address, so it is still alive when the
        // content is destroyed.
        MarksStub marks;
        SessionMembersListContent content;
        content.setViewModel(&f.vm());
        // Without a video session: no marks, nothing spoken about video.
        QCOMPARE(content.videoMarks(), &VideoMemberMarks::none());
        // The row carries the flag even without video, with the value false.
        QCOMPARE(content.rows().at(0).toMap().value("showsVideo").toBool(), false);

        content.setVideoMarks(&marks);
        QSignalSpy changed(&content, &SessionMembersListContent::changed);
        marks.set("ada", {true, true});
        marks.set("cy", {false, false});
        // One signal for each set(), including the one for Cy whose mark changes nothing visible.
        QCOMPARE(changed.size(), 2);
        const QVariantList rows = content.rows();
        const QVariantMap ada = rows.at(0).toMap();
        QCOMPARE(ada.value("showsVideo").toBool(), true);
        QCOMPARE(ada.value("showsPublic").toBool(), true);
        // What is said about video comes after the member's usual label, joined with a comma.
        QCOMPARE(ada.value("spokenLabel").toString(),
                 QStringLiteral("Ada, host, focusing, working on Proofs, video on, in a public space"));
        // Cy has a mark, but with both flags off, so the row reads the same as one without a mark.
        const QVariantMap cy = rows.at(2).toMap();
        QCOMPARE(cy.value("showsVideo").toBool(), false);
        QCOMPARE(cy.value("showsPublic").toBool(), false);
        QCOMPARE(cy.value("spokenLabel").toString(), QStringLiteral("Cy, focusing"));
        QCOMPARE(rows.at(1).toMap().value("isAway").toBool(), true);
    }

    // The timer ticks every second of a session, dropdown shown or not: a tick moves the
    // countdown's figures alone, and the rest of a section (the break's roster among it) is
    // not re-read. A new state re-reads all of it, the countdown too.
    void aTickMovesOnlyTheCountdown()
    {
        Fixture f;
        f.vm().startOwnSession(QStringLiteral("Essay"));
        f.vm().updateTimerState(true, 1500, 1500);
        YourTimerSectionContent yours;
        BreakTimerSectionContent onBreak;
        // A QSignalSpy is a QObject and can be neither copied nor moved, so the vector holds
        // pointers to them.
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        // The casts give both pointers the base type, without which the list in the loop would
        // have no single element type.
        for (SessionAreaContent *content :
             {static_cast<SessionAreaContent *>(&yours), static_cast<SessionAreaContent *>(&onBreak)}) {
            // Attached before its two spies, so whatever attaching sends out is not counted.
            content->setViewModel(&f.vm());
            spies.push_back(std::make_unique<QSignalSpy>(content, &SessionAreaContent::changed));
            spies.push_back(std::make_unique<QSignalSpy>(content, &SessionAreaContent::ticked));
        }
        // Gives the totals so far in the order the spies were made: changed and ticked of the
        // timer section, then changed and ticked of the break section.
        const auto counts = [&] {
            QList<qsizetype> sizes;
            for (const auto &spy : spies)
                sizes << spy->size();
            return sizes;
        };
        f.vm().updateTimerState(true, 1499, 1500);
        QCOMPARE(yours.timeText(), QStringLiteral("24:59"));
        // One tick and no full re-read in either section. The parentheses are needed because the
        // commas inside the braces would otherwise split the macro's arguments.
        QCOMPARE(counts(), (QList<qsizetype>{0, 1, 0, 1}));
        f.vm().setSessionState(podBreak(QStringLiteral("Host C")));
        // The counts add up: the new state brought each section one changed and one more ticked,
        // on top of the earlier tick.
        QCOMPARE(counts(), (QList<qsizetype>{1, 2, 1, 2}));
    }

    // A follower's END label reads the pod, which presence changes with no signal of its own:
    // what QML shows of it must still be re-read, not left as the session began.
    void aFollowersEndLabelFollowsThePod()
    {
        Fixture f;
        f.vm().setSessionState(follower(QStringLiteral("Hana")));
        f.vm().updateTimerState(true, 1500, 1500);
        YourTimerSectionContent content;
        content.setViewModel(&f.vm());
        QCOMPARE(content.endSpokenLabel(), QStringLiteral("Leave session"));
        QSignalSpy changed(&content, &SessionAreaContent::changed);
        PresenceState inPod;
        inPod.podHostId = QStringLiteral("h1");
        // The pod comes from the user's own presence in the lobby: it names "h1" as pod host,
        // while the session state itself remains that of a follower.
        f.vm().updatePod(lobby({user(QStringLiteral("me"), QStringLiteral("Me"), inPod)}));
        // Confirms the setup first, so that a wrong label further down cannot come from a pod that
        // was not taken over.
        QCOMPARE(f.vm().pod().hostId, std::optional<QString>(QStringLiteral("h1")));
        // A few seconds of the session go by.
        for (int second = 1; second <= 3; ++second)
            f.vm().updateTimerState(true, 1500 - second, 1500);
        // The right text from the getter is only half of it: a QML binding calls the getter again
        // only after a signal, which is why changed is checked as well.
        QCOMPARE(content.endSpokenLabel(), QStringLiteral("Leave pod"));
        // What QML shows was re-read since.
        QVERIFY(changed.size() > 0);
    }

    // Nobody reads a hidden countdown: off screen its ticks are held back, and given once when
    // it comes on screen; a new state is given at once.
    void ticksWaitForTheScreen()
    {
        Fixture f;
        f.vm().startOwnSession(QStringLiteral("Essay"));
        f.vm().updateTimerState(true, 1500, 1500);
        YourTimerSectionContent content;
        content.setViewModel(&f.vm());
        content.setOnScreen(false);
        QSignalSpy ticked(&content, &SessionAreaContent::ticked);
        f.vm().updateTimerState(true, 1499, 1500);
        f.vm().updateTimerState(true, 1498, 1500);
        QCOMPARE(ticked.size(), 0);
        content.setOnScreen(true);
        // Two ticks were held back but only one is given, since the countdown shows just the
        // latest time: 1498 s is 24:58.
        QCOMPARE(ticked.size(), 1);
        QCOMPARE(content.timeText(), QStringLiteral("24:58"));
        content.setOnScreen(false);
        content.setOnScreen(true);
        // Nothing ticked between hiding and showing, so no tick is owed and the count stays at 1.
        QCOMPARE(ticked.size(), 1);

        content.setOnScreen(false);
        f.vm().setSessionState(podBreak(QStringLiteral("Host C")));
        // The new state does not wait for the screen: the count rises from 1 to 2 while the
        // section is still hidden.
        QCOMPARE(ticked.size(), 2);
        content.setOnScreen(true);
        // That signal already covered the change, so coming back on screen must not send another.
        QCOMPARE(ticked.size(), 2);
    }

    void breakMembersAnswers()
    {
        Fixture f;
        f.vm().setSessionState(podBreak(QStringLiteral("Host C"),
                                        {{QStringLiteral("Ada"), PodReadiness::Ready},
                                         {QStringLiteral("Bo"), PodReadiness::SitOut},
                                         {QStringLiteral("Cy"), std::nullopt}}));
        BreakTimerSectionContent content;
        content.setViewModel(&f.vm());
        const QVariantList members = content.members();
        QCOMPARE(members.size(), 3);
        // Each entry lists name, answer, answerText and spokenValue. Only sitting out has a
        // visible text; being ready and not having answered leave it empty, so the spoken value
        // has to tell those two apart.
        const QStringList expected[] = {{"Ada", "ready", "", "Ready"},
                                        {"Bo", "sitOut", "Sitting out", "Sitting out"},
                                        {"Cy", "none", "", "No answer yet"}};
        for (int i = 0; i < 3; ++i) {
            const QVariantMap row = members.at(i).toMap();
            // The inner parentheses keep the commas of the list from being taken as separate macro
            // arguments.
            QCOMPARE((QStringList{row.value("name").toString(), row.value("answer").toString(),
                                  row.value("answerText").toString(), row.value("spokenValue").toString()}),
                     expected[i]);
        }
        // A break given without members must replace the earlier list, leaving none of the three
        // rows behind.
        f.vm().setSessionState(podBreak(QStringLiteral("Host C")));
        QVERIFY(content.members().isEmpty());
    }
};

QTEST_MAIN(SessionAreaContentTest)
#include "tst_SessionAreaContent.moc"
