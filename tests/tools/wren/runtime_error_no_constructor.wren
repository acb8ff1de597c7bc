// A class gets no constructor unless it declares one.
class Plain {}
Plain.new() // expect runtime error: Plain metaclass does not implement 'new()'.
