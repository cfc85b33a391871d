#!/usr/bin/env python3
"""Self-test of check-coroutines.py: which co_await forms it lets through and which it reports."""

import importlib.util
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "check-coroutines.py")

spec = importlib.util.spec_from_file_location("check_coroutines", SCRIPT)
check = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check)


def in_function(body):
    return "QCoro::Task<int> work(Thing *thing)\n{\n" + body + "\n}\n"


ALLOWED = {
    "statement": "co_await f();",
    "statement over lines": "co_await f(a,\n         b);",
    "moved task": "co_await std::move(task);",
    "member chain": "co_await qCoro(reply.get()).waitForFinished(1000);",
    "template call": "co_await sleepFor<Clock>(1ms);",
    "nested template call": "co_await make<std::pair<int, std::vector<int>>>(1);",
    "pointer operand": "co_await *pending;",
    "declaration": "const bool ok = co_await f();",
    "declaration of a template type": "std::optional<std::vector<int>> v = co_await f();",
    "declaration of a pointer": "const Thing *p = co_await f();",
    "declaration with a function type": "std::function<void(int)> done = co_await f();",
    "declaration over lines": "const auto [status, answer] =\n    co_await post(url,\n                  body);",
    "structured binding": "auto [a, b] = co_await f();",
    "structured binding by reference": "const auto &[a, b] = co_await f();",
    "co_return": "co_return co_await f();",
    "if and else bodies": "if (x)\n    co_await f();\nelse\n    co_await g();",
    "declaration in an if body": "if (x) {\n    const int v = co_await f();\n}",
    "if constexpr body": "if constexpr (std::is_void_v<T>)\n    co_await f();",
    "loop bodies": "for (auto x : xs)\n    co_await f(x);\nwhile (true) {\n    co_await f();\n}",
    "case label": "switch (k) {\ncase Kind::A:\n    co_await f();\n    break;\ndefault:\n    co_await g();\n}",
    "after a block": "{ int a = 1; }\nco_await f();",
    "called lambda": "co_await [this]() -> QCoro::Task<> { co_await g(); }();",
    "lambda body in call arguments": (
        'spawn("x", [this]() -> QCoro::Task<> {\n'
        "    co_await g();\n"
        "    const int v = co_await h();\n"
        "    co_return;\n"
        "});"
    ),
    "comments and literals": (
        "// if (co_await x)\n"
        "/* complete(co_await t); */\n"
        'log("x = co_await y;");\n'
        'const char *raw = R"(if (!co_await f()))";\n'
        "const char c = '(';\n"
        "const int n = 1'000;\n"
        "co_await f();"
    ),
    "attribute before a declaration": "[[maybe_unused]] const bool ok = co_await f();",
    "attribute before a structured binding": "[[maybe_unused]] auto [a, b] = co_await f();",
    "alignas before a declaration": "alignas(16) auto x = co_await f();",
    "decltype as the type": "decltype(g()) v = co_await f();",
    "qualified type": "A::B c = co_await f();",
    "likelihood attribute before a statement": "[[likely]] co_await f();",
    "likelihood attribute after an if head": "if (x) [[unlikely]] co_await f();",
    "operator co_await defined in a class": "struct A { auto operator co_await() const { return x; } };",
    "operator co_await declared and defined apart": (
        "struct A { auto operator co_await() const &&; };\n"
        "auto A::operator co_await() const && { return y; }"
    ),
    "nested block in a lambda without parameters": 'spawn("x", [this] { if (y) { co_await g(); } });',
}

FORBIDDEN = {
    "negated in an if condition": "if (!co_await f()) {}",
    "if condition": "if (co_await f())\n    g();",
    "condition after &&": "if (flow && !co_await flow->begin()) {}",
    "if with initializer": "if (const auto v = co_await f(); v) {}",
    "if declaration": "if (const auto v = co_await f()) {}",
    "while condition": "while (co_await f()) {}",
    "for condition": "for (int i = 0; co_await f(i); ++i) {}",
    "range for": "for (auto x : co_await f()) {}",
    "switch condition": "switch (co_await f()) {}",
    "conditional operator branch": "const auto t = x ? co_await f() : y;",
    "conditional operator condition": "const auto t = co_await f() ? a : b;",
    "call argument": "complete(co_await t);",
    "later call argument": "f(a, co_await g());",
    "member of the result": "const auto v = (co_await t).value_or(0);",
    "binary after": "const int v = co_await f() * 2;",
    "co_return of a binary": "co_return co_await f() * 2;",
    "binary before": "co_return 1 + co_await f();",
    "logical and": "const bool b = flag && co_await f();",
    "comparison": "co_await a < b;",
    "assignment": "x = co_await f();",
    "assignment to a member": "into->value = co_await f();",
    "assignment through a pointer": "*out = co_await f();",
    "assignment to an element": "values[1] = co_await f();",
    "compound assignment": "total += co_await f();",
    "co_await of a co_await": "co_await co_await f();",
    "cast": "(void)co_await f();",
    "named cast": "static_cast<void>(co_await f());",
    "braced initializer": "QList<int> list{co_await f()};",
    "second declarator": "const int a = co_await f(), b = 2;",
    "assignment to a qualified name": "A::b = co_await f();",
    "alternative and": "const bool b = co_await f() and x;",
    "alternative or": "const bool b = co_await f() or x;",
    "alternative not_eq": "const bool b = co_await f() not_eq x;",
    "alternative not before": "const bool b = not co_await f();",
    "statement expression": "const int v = ({ co_await f(); });",
    "statement expression with a nested block": "const int v = ({ if (x) { co_await f(); } 1; });",
    "in a lambda inside a call": 'spawn("x", [this]() -> QCoro::Task<> {\n    use(co_await g());\n});',
    "a signal's awaiter": "co_await qCoro(job, &Job::finished);",
    "a signal's awaiter with a time-out": "const auto done = co_await qCoro(job.get(), &Job::finished, 5s);",
    "a signal's awaiter kept for later": "auto done = qCoro(this, &Thing::ready);",
}


class CheckCoroutinesTest(unittest.TestCase):
    def test_allowed_forms_pass(self):
        for name, body in ALLOWED.items():
            with self.subTest(name):
                self.assertEqual(check.check_text(in_function(body)), [])

    def test_forbidden_forms_are_reported(self):
        for name, body in FORBIDDEN.items():
            with self.subTest(name):
                found = check.check_text(in_function(body))
                # Each row holds one offending co_await, on the line after the lambda's head
                # where there is one.
                self.assertEqual([line for line, _ in found], [4 if "spawn" in body else 3])

    def test_reports_the_line_of_the_co_await(self):
        text = in_function('int a = 1;\nspawn("x", [this]() -> QCoro::Task<> {\n    use(co_await g());\n});')
        self.assertEqual([line for line, _ in check.check_text(text)], [5])

    def test_reports_each_site_once(self):
        text = in_function("if (co_await f()) {}\nco_await g();\nx = co_await h();")
        self.assertEqual([line for line, _ in check.check_text(text)], [3, 5])

    def test_co_await_in_a_macro_is_reported(self):
        text = "#define AWAIT(x) \\\n    co_await x\n" + in_function("co_await f();")
        self.assertEqual([line for line, _ in check.check_text(text)], [2])

    def test_command_names_files_and_fails_only_on_violations(self):
        with tempfile.TemporaryDirectory() as folder:
            good = os.path.join(folder, "good.cpp")
            with open(good, "w") as handle:
                handle.write(in_function("co_await f();"))
            run = subprocess.run([sys.executable, SCRIPT, folder], capture_output=True, text=True)
            self.assertEqual((run.returncode, run.stdout), (0, ""))

            bad = os.path.join(folder, "sub", "bad.h")
            os.makedirs(os.path.dirname(bad))
            with open(bad, "w") as handle:
                handle.write(in_function("co_await f();\nif (!co_await g()) {}"))
            run = subprocess.run([sys.executable, SCRIPT, folder], capture_output=True, text=True)
            self.assertEqual(run.returncode, 1)
            self.assertEqual(run.stdout.splitlines(), [f"{bad}:4: " + check.check_text(in_function("if (!co_await g()) {}"))[0][1]])


if __name__ == "__main__":
    unittest.main()
