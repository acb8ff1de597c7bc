System.print(Undefined) // expect compile error: Variable 'Undefined' is used but not defined.
