#!/usr/bin/env python3
"""Checks that every co_await stands where g++ 12 compiles it correctly.

g++ 12 mishandles the temporaries of a co_await that is part of a larger expression: inside
a condition, a conditional operator, a call's arguments, or beside other operators, values
of the enclosing expression can be destroyed twice or read after the coroutine frame moved
on. So a co_await may only appear as

  (a) an expression statement of its own:      co_await E;
  (b) the whole initializer of a declaration:  T name = co_await E;   auto [a, b] = co_await E;
  (c) the operand of co_return:                co_return co_await E;

where E is one operand (a unary or postfix expression: names, calls, member access, a lambda
called in place), never anything joined to the co_await's result by an operator. Everything
else is reported, including assignments to existing variables (`x = co_await E;`): declare a
new variable and move it.

The check reads C++ as tokens with comments and string, character and raw string literals
removed; a co_await inside a lambda that is itself an argument is judged within the lambda's
own body. Attributes (`[[likely]]`, `[[maybe_unused]]`) and `alignas(...)` in front of a
statement or declaration change nothing; the words `and`, `or`, `not_eq` and the other
alternative operators are operators; a statement of a GNU statement expression `({ ... })`
is part of the expression around it; `operator co_await` names the operator and awaits nothing.

A Qt signal is never awaited through QCoro's signal awaiter, `qCoro(object, &Class::signal)`
with or without a time-out: it resumes the coroutine through a queued call, and an emission
queued before it resumes runs on the awaiter once the coroutine has freed it. Await a
Completion that the signal settles instead. (`qCoro(object)` alone, the wrapper of a reply or
a process, is a different thing and allowed.)

Usage: check-coroutines.py [PATH ...]   (files or folders; default: src tests benchmarks fuzz
below the repository root). Prints `file:line: reason` for each violation, exits 1 if any.
"""

import os
import re
import sys

SOURCE_SUFFIXES = (".cpp", ".h", ".hpp", ".cc", ".cxx", ".hxx", ".ipp")
DEFAULT_FOLDERS = ("src", "tests", "benchmarks", "fuzz")

OPENERS = {"(": ")", "[": "]", "{": "}"}
CLOSERS = {")": "(", "]": "[", "}": "{"}

# Longest first, so that `<<=` is one token and not `<<` `=`.
PUNCTUATORS = sorted(
    """
    ... <=> <<= >>= ->* :: -> ++ -- << >> <= >= == != && || += -= *= /= %= &= |= ^= ##
    .* { } [ ] ( ) ; : ? , . + - * / % ^ & | ~ ! = < > #
    """.split(),
    key=len,
    reverse=True,
)

IDENTIFIER = re.compile(r"[A-Za-z_][A-Za-z_0-9]*")
NUMBER = re.compile(r"\.?[0-9](?:[eEpP][+-]|'[0-9A-Za-z_]|[0-9A-Za-z_.])*")
STRING_PREFIX = re.compile(r"(?:u8|u|U|L)?R?\"")
CHAR_PREFIX = re.compile(r"(?:u8|u|U|L)?'")

# Tokens after which a statement may begin.
STATEMENT_STARTERS = {";", "{", "}", "else", "do"}
# Keywords whose parenthesised head is followed by a statement.
HEAD_KEYWORDS = {"if", "while", "for", "switch", "constexpr"}
# Prefix operators allowed at the front of a co_await's operand.
PREFIX_OPERATORS = {"*", "&", "!", "-", "+", "~", "++", "--"}
# Words that may make up a declaration's type besides names.
TYPE_WORDS_EXCLUDED = {"this", "return", "co_return", "co_await", "co_yield", "throw", "new", "delete",
                       "sizeof", "case", "default", "true", "false", "nullptr"}
# The alternative spellings of operators read as words, but join expressions like the symbols.
ALTERNATIVE_OPERATORS = {"and", "or", "not", "not_eq", "bitand", "bitor", "xor", "compl", "and_eq", "or_eq",
                         "xor_eq"}
# Words that, with a parenthesised argument, stand before a declaration's type.
SPECIFIERS_WITH_ARGUMENT = {"decltype", "alignas"}

IN_PARENTHESES = "co_await inside a call's arguments, a condition or a parenthesised expression"
IN_CONDITIONAL = "co_await inside a conditional operator"
IN_BRACKETS = "co_await inside brackets or a braced initializer"
# Why a co_await is reported, by the token that ends its operand...
FOLLOWER_REASONS = {
    ")": IN_PARENTHESES,
    ",": "co_await followed by `,`: in arguments, a list or before another declarator",
    "]": IN_BRACKETS,
    "}": IN_BRACKETS,
    "?": IN_CONDITIONAL,
    ":": IN_CONDITIONAL,
}
# ... or by the token before it.
LEADER_REASONS = {
    "(": IN_PARENTHESES,
    ",": "co_await inside a call's arguments or a list",
    "?": IN_CONDITIONAL,
    ":": IN_CONDITIONAL,
    ")": "co_await after a cast or a closing bracket",
}
IN_STATEMENT_EXPRESSION = "co_await inside a statement expression `({ ... })`"
SIGNAL_AWAITER = "a Qt signal awaited through QCoro's signal awaiter: await a Completion the signal settles"


class Token:
    __slots__ = ("text", "line", "kind")

    def __init__(self, text, line, kind):
        self.text = text
        self.line = line
        self.kind = kind  # "id", "num", "lit", "punct"

    def __repr__(self):
        return f"{self.text}@{self.line}"


class Source:
    """Tokens of one file, preprocessor lines set apart."""

    def __init__(self, text):
        self.tokens = []
        self.directive_awaits = []  # lines of co_await inside preprocessor directives
        self._tokenise(text)

    def _tokenise(self, text):
        i = 0
        n = len(text)
        line = 1
        at_line_start = True
        directive_line = None  # line where the current directive began
        while i < n:
            c = text[i]
            if c == "\n":
                line += 1
                i += 1
                at_line_start = True
                directive_line = None
                continue
            if c == "\\" and i + 1 < n and text[i + 1] == "\n":
                line += 1
                i += 2
                continue
            if c in " \t\r\f\v":
                i += 1
                continue
            if text.startswith("//", i):
                # A line comment ends at a newline not escaped by a backslash.
                while i < n and text[i] != "\n":
                    if text[i] == "\\" and i + 1 < n and text[i + 1] == "\n":
                        line += 1
                        i += 1
                    i += 1
                continue
            if text.startswith("/*", i):
                end = text.find("*/", i + 2)
                end = n if end < 0 else end + 2
                line += text.count("\n", i, end)
                i = end
                continue
            if c == "#" and at_line_start:
                directive_line = line
                at_line_start = False
                i += 1
                continue
            at_line_start = False

            match = STRING_PREFIX.match(text, i)
            if match:
                start = i
                prefix = match.group(0)
                i = match.end()
                if "R" in prefix:
                    paren = text.find("(", i)
                    delimiter = text[i:paren]
                    close = text.find(")" + delimiter + '"', paren)
                    close = n if close < 0 else close + len(delimiter) + 2
                    line_before = line
                    line += text.count("\n", start, close)
                    i = close
                    self._add('""', line_before, "lit", directive_line)
                    continue
                i = self._skip_quoted(text, i, '"')
                self._add('""', line, "lit", directive_line)
                continue
            match = CHAR_PREFIX.match(text, i)
            if match:
                i = self._skip_quoted(text, match.end(), "'")
                self._add("''", line, "lit", directive_line)
                continue
            match = IDENTIFIER.match(text, i)
            if match:
                self._add(match.group(0), line, "id", directive_line)
                i = match.end()
                continue
            match = NUMBER.match(text, i)
            if match:
                self._add(match.group(0), line, "num", directive_line)
                i = match.end()
                continue
            for punct in PUNCTUATORS:
                if text.startswith(punct, i):
                    self._add(punct, line, "punct", directive_line)
                    i += len(punct)
                    break
            else:
                # Anything else (a stray character) is passed over.
                i += 1

    @staticmethod
    def _skip_quoted(text, i, quote):
        n = len(text)
        while i < n and text[i] != quote and text[i] != "\n":
            i += 2 if text[i] == "\\" else 1
        return min(i + 1, n)

    def _add(self, text, line, kind, directive_line):
        if directive_line is not None:
            if text == "co_await":
                self.directive_awaits.append(line)
            return
        self.tokens.append(Token(text, line, kind))


class Checker:
    def __init__(self, tokens):
        self.tokens = tokens
        self.match = self._pair_brackets()

    def _pair_brackets(self):
        match = {}
        stack = []
        for index, token in enumerate(self.tokens):
            if token.text in OPENERS:
                stack.append(index)
            elif token.text in CLOSERS:
                # Unbalanced text (a macro's half) pairs with what it can.
                while stack and self.tokens[stack[-1]].text != CLOSERS[token.text]:
                    stack.pop()
                if stack:
                    opener = stack.pop()
                    match[opener] = index
                    match[index] = opener
        return match

    def text(self, index):
        if 0 <= index < len(self.tokens):
            return self.tokens[index].text
        return ""

    def violations(self):
        for index, token in enumerate(self.tokens):
            if token.text == "qCoro" and self.awaits_a_signal(index):
                yield token.line, SIGNAL_AWAITER
            if token.text != "co_await":
                continue
            reason = self.judge(index)
            if reason:
                yield token.line, reason

    def awaits_a_signal(self, index):
        """Whether `qCoro` at index is called with more than one argument (an object and one of
        its signals)."""
        opener = index + 1
        if self.text(opener) != "(" or opener not in self.match:
            return False
        j = opener + 1
        closer = self.match[opener]
        while j < closer:
            if self.tokens[j].text in OPENERS:
                j = self.match.get(j, closer)
            elif self.tokens[j].text == ",":
                return True
            j += 1
        return False

    # -- one co_await -------------------------------------------------------------------

    def judge(self, index):
        if self.text(index - 1) == "operator":
            return None  # the definition or a call of `operator co_await`, not an await
        if self.text(index + 1) == "co_await":
            return "co_await of a co_await"
        if self.text(index - 1) == "co_await":
            return None  # reported at the outer one
        end, stop = self.operand_end(index + 1)
        if end == index + 1:
            return "co_await without an operand"
        if stop != ";":
            return self.describe_follower(stop)
        if self.in_statement_expression(index):
            return IN_STATEMENT_EXPRESSION
        leader = self.skip_attributes_back(index - 1)
        before = self.text(leader)
        if before == "co_return":
            return None
        if before == "=":
            return self.judge_initializer(leader)
        if before in STATEMENT_STARTERS or self.is_head_end(leader) or self.is_label_end(leader):
            if self.enclosing_opener(index) in ("(", "["):
                return "co_await inside a for head or an expression in brackets"
            return None
        return self.describe_leader(before)

    def attribute_opener(self, j):
        """The index of the first `[` of an attribute `[[...]]` that token j closes, or None."""
        if self.text(j) != "]" or self.text(j - 1) != "]":
            return None
        inner = self.match.get(j - 1)
        outer = self.match.get(j)
        if inner is None or outer is None or inner != outer + 1:
            return None
        return outer

    def skip_attributes_back(self, j):
        """Token j, or the token before the attributes `[[...]]` that end at j."""
        while True:
            opener = self.attribute_opener(j)
            if opener is None:
                return j
            j = opener - 1

    def in_statement_expression(self, index):
        """Whether the co_await is a statement of a GNU statement expression `({ ... })`.

        Walks out through the blocks that hold it: blocks of statements (after `;`, braces,
        `else`, `do`, `try`, a label or the head of if/while/for/switch/catch) may sit inside a
        statement expression; a function's or a lambda's body ends the walk, as its own
        statements are judged on their own."""
        j = index
        while True:
            opener = self.enclosing_brace(j)
            if opener is None:
                return False
            before = opener - 1
            text = self.text(before)
            if text == "(":
                return True
            if text in (";", "{", "}", "else", "do", "try") or self.is_label_end(before):
                j = opener
                continue
            if text == ")" and before in self.match and self.text(self.match[before] - 1) in HEAD_KEYWORDS | {"catch"}:
                j = opener
                continue
            return False

    @staticmethod
    def describe_follower(stop):
        if stop is None:
            return "co_await at the end of the file"
        return FOLLOWER_REASONS.get(stop, f"co_await as an operand of `{stop}`")

    @staticmethod
    def describe_leader(before):
        if before in LEADER_REASONS:
            return LEADER_REASONS[before]
        if before.endswith("=") and before not in ("==", "!=", "<=", ">="):
            return f"co_await as the right side of `{before}`"
        return f"co_await as an operand of `{before}`"

    def operand_end(self, i):
        """Returns (index after the operand, the token that ends it or None)."""
        n = len(self.tokens)
        while i < n and self.tokens[i].text in PREFIX_OPERATORS:
            i += 1
        begin = i
        while i < n:
            token = self.tokens[i]
            text = token.text
            if text in ALTERNATIVE_OPERATORS:
                return i, text
            if text in OPENERS:
                i = self.match.get(i, n - 1) + 1
                continue
            if token.kind in ("id", "num", "lit") and text != "co_await":
                i += 1
                continue
            if text in ("::", ".", "->", ".*", "->*"):
                i += 1
                continue
            if text in ("++", "--") and i > begin:
                i += 1
                continue
            if text == "<":
                close = self.template_arguments_end(i)
                if close is not None:
                    i = close + 1
                    continue
            return i, text
        return i, None

    def template_arguments_end(self, i, in_type=False):
        """The index of the `>` closing template arguments opened at i, or None.

        In an expression, `<` is taken for template arguments only when what follows the
        closing `>` can follow a template name there; in a declaration's type, always."""
        if i == 0 or self.tokens[i - 1].kind != "id":
            return None
        depth = 0
        n = len(self.tokens)
        j = i
        while j < n:
            text = self.tokens[j].text
            if text in OPENERS:
                j = self.match.get(j, n - 1) + 1
                continue
            if text in (";", "{", "}", ")", "]", "&&", "||"):
                return None
            if text == "<":
                depth += 1
            elif text == ">":
                depth -= 1
            elif text == ">>":
                depth -= 2
            if depth <= 0:
                if depth < 0:
                    return None
                after = self.text(j + 1)
                if in_type:
                    return j
                return j if after in ("(", "{", "::", ";", ")", ",", ">", "&", "*") else None
            j += 1
        return None

    def enclosing_openers(self, index):
        """The indices of the brackets left open before token index, innermost first."""
        depth = 0
        for j in range(index - 1, -1, -1):
            text = self.tokens[j].text
            if text in CLOSERS:
                depth += 1
            elif text in OPENERS:
                if depth == 0:
                    yield j
                else:
                    depth -= 1

    def enclosing_opener(self, index):
        return next((self.tokens[j].text for j in self.enclosing_openers(index)), None)

    def enclosing_brace(self, index):
        """The index of the `{` that encloses token index, or None."""
        return next((j for j in self.enclosing_openers(index) if self.tokens[j].text == "{"), None)

    def is_head_end(self, j):
        """Whether token j closes the head of if/while/for/switch."""
        if self.text(j) != ")" or j not in self.match:
            return False
        return self.text(self.match[j] - 1) in HEAD_KEYWORDS

    def is_label_end(self, j):
        """Whether token j is the colon of `case X:`, `default:` or `name:`."""
        if self.text(j) != ":":
            return False
        start = self.statement_start(j)
        words = [self.text(k) for k in range(start, j)]
        if not words:
            return False
        if words[0] in ("case", "default"):
            return "?" not in words
        return len(words) == 1 and self.tokens[start].kind == "id" and words[0] not in ("public", "private", "protected")

    def statement_start(self, j):
        """The first token of the statement holding token j (skipping bracket groups)."""
        k = j - 1
        while k >= 0:
            text = self.tokens[k].text
            if text in CLOSERS:
                opener = self.match.get(k)
                if opener is None:
                    return k + 1
                if text == ")" and self.text(opener - 1) in HEAD_KEYWORDS:
                    return k + 1
                if text == "}" and not self.is_braced_initializer(opener):
                    return k + 1
                k = opener - 1
                continue
            if text in OPENERS or text in (";", "else", "do"):
                return k + 1
            if text == ":" and self.is_label_end(k):
                return k + 1
            k -= 1
        return 0

    def is_braced_initializer(self, opener):
        before = self.tokens[opener - 1] if opener > 0 else None
        if before is None:
            return False
        if before.text in ("=", "(", ",", "return", "co_return", "{"):
            return True
        # `Type{...}` or `name{...}` in an expression; a block follows `)`, `else`, `;` and so on.
        return before.kind == "id" and before.text not in ("else", "do", "try")

    def judge_initializer(self, equals):
        start = self.statement_start(equals)
        if self.enclosing_opener(equals) in ("(", "["):
            return "co_await inside a condition's declaration or in brackets"
        words = self.tokens[start:equals]
        if self.is_declaration(start, equals):
            return None
        if not words:
            return "co_await as the right side of `=` with nothing before it"
        return "co_await assigned to an existing variable (declare a new one)"

    def is_declaration(self, start, equals):
        """Whether tokens [start, equals) read `Type name` or `auto [a, b]`."""
        if equals - start < 2:
            return False
        last = self.tokens[equals - 1]
        if last.text == "]":
            opener = self.match.get(equals - 1)
            if opener is None:
                return False
            type_end = opener
        elif last.kind == "id" and last.text not in TYPE_WORDS_EXCLUDED:
            type_end = equals - 1
        else:
            return False
        if type_end <= start:
            return False
        # `A::b = ...` assigns to a qualified name; a declared name is never qualified.
        if self.text(type_end - 1) == "::":
            return False
        k = start
        saw_type_word = False
        while k < type_end:
            token = self.tokens[k]
            text = token.text
            attribute_end = self.match.get(k + 1) if text == "[" and self.text(k + 1) == "[" else None
            if attribute_end is not None and self.attribute_opener(attribute_end + 1) == k:
                k = attribute_end + 2
                continue
            if token.kind == "id" and text in SPECIFIERS_WITH_ARGUMENT and self.text(k + 1) == "(":
                saw_type_word = saw_type_word or text == "decltype"
                k = self.match.get(k + 1, type_end) + 1
                continue
            if token.kind == "id":
                if text in TYPE_WORDS_EXCLUDED or text in ALTERNATIVE_OPERATORS:
                    return False
                saw_type_word = True
                k += 1
                continue
            if text in ("::", "*", "&", "&&"):
                k += 1
                continue
            if text == "<":
                close = self.template_arguments_end(k, in_type=True)
                if close is None or close >= type_end:
                    return False
                k = close + 1
                continue
            return False
        if not saw_type_word:
            return False
        if last.text == "]":
            return any(self.tokens[m].text == "auto" for m in range(start, type_end))
        return True


def check_text(text):
    if "co_await" not in text and "qCoro" not in text:
        return []
    source = Source(text)
    found = [(line, "co_await inside a preprocessor directive") for line in source.directive_awaits]
    found.extend(Checker(source.tokens).violations())
    return sorted(found)


def source_files(paths):
    for path in paths:
        if os.path.isfile(path):
            yield path
            continue
        for folder, subfolders, files in os.walk(path):
            subfolders.sort()
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.join(folder, name)


def main(argv):
    paths = argv[1:]
    if not paths:
        root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
        paths = [os.path.join(root, folder) for folder in DEFAULT_FOLDERS]
        paths = [path for path in paths if os.path.isdir(path)]
    count = 0
    for path in source_files(paths):
        with open(path, encoding="utf-8", errors="replace") as handle:
            text = handle.read()
        for line, reason in check_text(text):
            print(f"{path}:{line}: {reason}")
            count += 1
    if count:
        print(f"{count} co_await site(s) outside the allowed forms", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
