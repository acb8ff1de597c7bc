var Prefix = "circle"
