var x = 1
1 = x // expect compile error: Invalid assignment target.
