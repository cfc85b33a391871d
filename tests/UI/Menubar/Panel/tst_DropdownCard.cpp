// The dropdown card's shape per screen, and which screen an idle dropdown really shows.

#include "UI/Menubar/Panel/DropdownCard.h"

#include "Models/SessionState.h"

#include <QTest>

using State = MenubarPresentationState;
using Border = DropdownCard::Border;
using Background = DropdownCard::Background;

// Lets a whole DropdownCard be a column of a QTest data table: addColumn and QFETCH carry values
// by their meta-type.
Q_DECLARE_METATYPE(DropdownCard)

class DropdownCardTest : public QObject {
    Q_OBJECT

private slots:
    // Idle resolves to focusing only when a timer runs and the session is hosting, following or on
    // a break. States travel as int and are cast back to State::Value in the test.
    void resolve_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("timerRunning");
        QTest::addColumn<SessionState>("session");
        QTest::addColumn<int>("resolved");
        const SessionState host(SessionState::Host{});
        const SessionState follower(SessionState::Follower{});
        const SessionState onBreak(SessionState::OnBreak{});
        const SessionState idle;
        QTest::newRow("idle, hosting a running timer") << int(State::Idle) << true << host << int(State::Focusing);
        QTest::newRow("idle, following") << int(State::Idle) << true << follower << int(State::Focusing);
        QTest::newRow("idle, break timer") << int(State::Idle) << true << onBreak << int(State::Focusing);
        // This row and the next each take away one of the two conditions, the session and then the
        // timer, and either is enough to keep idle.
        QTest::newRow("idle, timer but no session") << int(State::Idle) << true << idle << int(State::Idle);
        QTest::newRow("idle, hosting, no timer") << int(State::Idle) << false << host << int(State::Idle);
        // Only idle is ever corrected.
        QTest::newRow("focusing without a timer") << int(State::Focusing) << false << idle << int(State::Focusing);
        // Same timer and session as the first row, so the state alone makes the difference.
        QTest::newRow("menu while hosting") << int(State::Menu) << true << host << int(State::Menu);
        QTest::newRow("time up") << int(State::TimeUp) << true << host << int(State::TimeUp);
    }

    void resolve()
    {
        // QFETCH looks a column up by the variable's name and type, so both must match the
        // addColumn calls.
        QFETCH(int, state);
        QFETCH(bool, timerRunning);
        QFETCH(SessionState, session);
        QFETCH(int, resolved);
        QCOMPARE(int(DropdownCard::resolve(State::Value(state), timerRunning, session)), resolved);
    }

    void cardPerState_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<DropdownCard>("card");
        // Values go by position: width, corner radius, border and its width, then shadow opacity,
        // blur and vertical offset.
        const DropdownCard end{280, 16, Border::Accent, 2, 0.10, 12, 4, Background::Raised, true};
        const DropdownCard form{300, 12, Border::Divider, 1, 0.12, 16, 8, Background::Raised, false};
        // Six screens in two themes make twelve rows.
        for (bool dark : {true, false}) {
            const char *theme = dark ? "dark" : "light";
            // Only the focusing and idle cards take these two; the shadow is heavier in the dark
            // theme (0.40 and 10) than in the light one (0.08 and 6).
            const double opacity = dark ? 0.40 : 0.08;
            const int blur = dark ? 10 : 6;
            QTest::addRow("end summary, %s", theme) << int(State::EndSummary) << dark << end;
            QTest::addRow("time up, %s", theme) << int(State::TimeUp) << dark << end;
            QTest::addRow("focusing, %s", theme)
                << int(State::Focusing) << dark
                << DropdownCard{300, 14, Border::Accent, 2, opacity, blur, 2, Background::Raised, true};
            // Differs from the focusing card in its border alone.
            QTest::addRow("idle, %s", theme)
                << int(State::Idle) << dark
                << DropdownCard{300, 14, Border::None, 0, opacity, blur, 2, Background::Raised, true};
            QTest::addRow("menu, %s", theme) << int(State::Menu) << dark << form;
            DropdownCard declaration = form;
            // In dark this leaves the same card as the menu's; only in light does the background
            // change.
            declaration.background = dark ? Background::Raised : Background::Base;
            QTest::addRow("task declaration, %s", theme) << int(State::TaskDeclaration) << dark << declaration;
        }
    }

    void cardPerState()
    {
        QFETCH(int, state);
        QFETCH(bool, dark);
        QFETCH(DropdownCard, card);
        QCOMPARE(DropdownCard::forState(State::Value(state), dark), card);
    }

    // Without a compositor the window's clear pixels are black: the card fills the window,
    // square and without a shadow, on every screen; its width, border and colour stay.
    void withoutACompositorTheCardFillsItsWindow()
    {
        // QMargins goes left, top, right, bottom, so a 300 px wide card needs a window of 16 + 300
        // + 16 = 332 px.
        QCOMPARE(DropdownCard::shadowRoom(true), QMargins(16, 12, 16, 24));
        QCOMPARE(DropdownCard::shadowRoom(false), QMargins());
        for (const State::Value state :
             {State::Idle, State::Focusing, State::Menu, State::TaskDeclaration, State::TimeUp, State::EndSummary}) {
            const DropdownCard composited = DropdownCard::forState(state, false);
            // Starting from the composited card means that whatever is not zeroed below must come
            // through unchanged.
            DropdownCard expected = composited;
            expected.radius = 0;
            expected.shadowOpacity = 0;
            expected.shadowBlur = 0;
            expected.shadowOffsetY = 0;
            QCOMPARE(composited.withoutCompositor(), expected);
        }
    }
};

// Only plain values are compared, so no display is needed.
QTEST_GUILESS_MAIN(DropdownCardTest)
#include "tst_DropdownCard.moc"
