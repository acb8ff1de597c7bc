// A conditional in the then-branch needs parentheses; nesting in the else-branch does not.
var x = 1 ? 2 ? 3 : 4 : 5 // expect compile error: Error at '?': Expect ':' after then branch of conditional operator.
