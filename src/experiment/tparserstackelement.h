#pragma once

// One level of a parser's state stack: the state the parser is in inside an element.
struct TParserStackElement {
    int state = 0;
};
