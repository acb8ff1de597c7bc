var a = a == null // expect compile error: Variable 'a' referenced before this definition (first use at line 1).
