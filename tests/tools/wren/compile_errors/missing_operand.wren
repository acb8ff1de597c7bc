var x = 1 +

) // expect compile error: Expect expression.
