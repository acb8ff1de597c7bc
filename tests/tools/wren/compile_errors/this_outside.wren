System.print(this) // expect compile error: Cannot use 'this' outside of a method.
