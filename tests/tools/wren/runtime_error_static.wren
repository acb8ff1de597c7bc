class Point {}
Point.origin // expect runtime error: Point metaclass does not implement 'origin'.
