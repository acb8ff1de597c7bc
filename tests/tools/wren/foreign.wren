// Foreign classes and methods, bound by the host when the class body runs.
foreign class Host {
  foreign static add(a, b)
  foreign static version
  foreign static nothing()
}
System.print(Host.add(2, 3)) // expect: 5
System.print(Host.version) // expect: host 1
System.print(Host.nothing() == Host) // expect: true

class Subclass is Host {} // expect runtime error: Class 'Subclass' cannot inherit from foreign class 'Host'.
