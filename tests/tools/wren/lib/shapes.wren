// Imported by imports.wren; runs once, at the first import.
import "helpers" for Prefix
System.print("loading shapes")

class Circle {
  construct new(r) { _r = r }
  r { _r }
}
var describe = Fn.new {|c| Prefix + " of radius %(c.r)" }
