# A one-way constraint solver in the style of DeltaBlue: incremental planning with walkabout
# strengths, then a chain test and a projection test.
REQUIRED, STRONG_PREFERRED, PREFERRED, STRONG_DEFAULT, NORMAL, WEAK_DEFAULT, WEAKEST = range(7)
FORWARD, BACKWARD, NONE = 1, 0, -1

def stronger(a, b): return a < b
def weaker(a, b): return a > b
def weakest_of(a, b): return a if a > b else b

planner = None

class Constraint:
    def __init__(self, strength):
        self.strength = strength
    def add_constraint(self):
        self.add_to_graph()
        planner.incremental_add(self)
    def satisfy(self, mark):
        self.choose_method(mark)
        if not self.is_satisfied():
            if self.strength == REQUIRED:
                raise Exception("Could not satisfy a required constraint!")
            return None
        self.mark_inputs(mark)
        out = self.output()
        overridden = out.determined_by
        if overridden is not None:
            overridden.mark_unsatisfied()
        out.determined_by = self
        if not planner.add_propagate(self, mark):
            raise Exception("Cycle encountered")
        out.mark = mark
        return overridden
    def destroy_constraint(self):
        if self.is_satisfied():
            planner.incremental_remove(self)
        self.remove_from_graph()
    def is_input(self): return False

class UnaryConstraint(Constraint):
    def __init__(self, v, strength):
        Constraint.__init__(self, strength)
        self.my_output = v
        self.satisfied = False
        self.add_constraint()
    def add_to_graph(self):
        self.my_output.add_constraint(self)
        self.satisfied = False
    def choose_method(self, mark):
        self.satisfied = self.my_output.mark != mark and stronger(self.strength, self.my_output.walk_strength)
    def is_satisfied(self): return self.satisfied
    def mark_inputs(self, mark): pass
    def output(self): return self.my_output
    def recalculate(self):
        self.my_output.walk_strength = self.strength
        self.my_output.stay = not self.is_input()
        if self.my_output.stay:
            self.execute()
    def mark_unsatisfied(self): self.satisfied = False
    def inputs_known(self, mark): return True
    def remove_from_graph(self):
        self.my_output.remove_constraint(self)
        self.satisfied = False

class StayConstraint(UnaryConstraint):
    def execute(self): pass

class EditConstraint(UnaryConstraint):
    def is_input(self): return True
    def execute(self): pass

class BinaryConstraint(Constraint):
    def __init__(self, v1, v2, strength):
        Constraint.__init__(self, strength)
        self.v1 = v1
        self.v2 = v2
        self.direction = NONE
        self.add_constraint()
    def choose_method(self, mark):
        if self.v1.mark == mark:
            self.direction = FORWARD if self.v2.mark != mark and stronger(self.strength, self.v2.walk_strength) else NONE
            return
        if self.v2.mark == mark:
            self.direction = BACKWARD if self.v1.mark != mark and stronger(self.strength, self.v1.walk_strength) else NONE
            return
        if weaker(self.v1.walk_strength, self.v2.walk_strength):
            self.direction = BACKWARD if stronger(self.strength, self.v1.walk_strength) else NONE
        else:
            self.direction = FORWARD if stronger(self.strength, self.v2.walk_strength) else BACKWARD
    def add_to_graph(self):
        self.v1.add_constraint(self)
        self.v2.add_constraint(self)
        self.direction = NONE
    def is_satisfied(self): return self.direction != NONE
    def mark_inputs(self, mark): self.input().mark = mark
    def input(self): return self.v1 if self.direction == FORWARD else self.v2
    def output(self): return self.v2 if self.direction == FORWARD else self.v1
    def recalculate(self):
        ihn = self.input()
        out = self.output()
        out.walk_strength = weakest_of(self.strength, ihn.walk_strength)
        out.stay = ihn.stay
        if out.stay:
            self.execute()
    def mark_unsatisfied(self): self.direction = NONE
    def inputs_known(self, mark):
        i = self.input()
        return i.mark == mark or i.stay or i.determined_by is None
    def remove_from_graph(self):
        self.v1.remove_constraint(self)
        self.v2.remove_constraint(self)
        self.direction = NONE

class ScaleConstraint(BinaryConstraint):
    def __init__(self, src, scale, offset, dest, strength):
        self.direction = NONE
        self.scale = scale
        self.offset = offset
        BinaryConstraint.__init__(self, src, dest, strength)
    def add_to_graph(self):
        BinaryConstraint.add_to_graph(self)
        self.scale.add_constraint(self)
        self.offset.add_constraint(self)
    def remove_from_graph(self):
        BinaryConstraint.remove_from_graph(self)
        self.scale.remove_constraint(self)
        self.offset.remove_constraint(self)
    def mark_inputs(self, mark):
        BinaryConstraint.mark_inputs(self, mark)
        self.scale.mark = mark
        self.offset.mark = mark
    def execute(self):
        if self.direction == FORWARD:
            self.v2.value = self.v1.value * self.scale.value + self.offset.value
        else:
            self.v1.value = (self.v2.value - self.offset.value) / self.scale.value
    def recalculate(self):
        ihn = self.input()
        out = self.output()
        out.walk_strength = weakest_of(self.strength, ihn.walk_strength)
        out.stay = ihn.stay and self.scale.stay and self.offset.stay
        if out.stay:
            self.execute()

class EqualityConstraint(BinaryConstraint):
    def execute(self):
        self.output().value = self.input().value

class Variable:
    def __init__(self, value=0):
        self.value = value
        self.constraints = []
        self.determined_by = None
        self.mark = 0
        self.walk_strength = WEAKEST
        self.stay = True
    def add_constraint(self, c): self.constraints.append(c)
    def remove_constraint(self, c):
        if c in self.constraints:
            self.constraints.remove(c)
        if self.determined_by is c:
            self.determined_by = None

class Plan:
    def __init__(self): self.list = []
    def add(self, c): self.list.append(c)
    def execute(self):
        for c in self.list:
            c.execute()

class Planner:
    def __init__(self): self.current_mark = 0
    def incremental_add(self, c):
        mark = self.new_mark()
        overridden = c.satisfy(mark)
        while overridden is not None:
            overridden = overridden.satisfy(mark)
    def incremental_remove(self, c):
        out = c.output()
        c.mark_unsatisfied()
        c.remove_from_graph()
        unsatisfied = self.remove_propagate_from(out)
        for strength in range(REQUIRED, WEAKEST + 1):
            for u in unsatisfied:
                if u.strength == strength:
                    self.incremental_add(u)
    def new_mark(self):
        self.current_mark += 1
        return self.current_mark
    def make_plan(self, sources):
        mark = self.new_mark()
        plan = Plan()
        todo = sources
        i = 0
        while i < len(todo):
            c = todo[i]
            i += 1
            if c.output().mark != mark and c.inputs_known(mark):
                plan.add(c)
                c.output().mark = mark
                self.add_constraints_consuming_to(c.output(), todo)
        return plan
    def extract_plan_from_constraints(self, constraints):
        return self.make_plan([c for c in constraints if c.is_input() and c.is_satisfied()])
    def add_propagate(self, c, mark):
        todo = [c]
        while todo:
            d = todo.pop()
            if d.output().mark == mark:
                self.incremental_remove(c)
                return False
            d.recalculate()
            self.add_constraints_consuming_to(d.output(), todo)
        return True
    def remove_propagate_from(self, out):
        out.determined_by = None
        out.walk_strength = WEAKEST
        out.stay = True
        unsatisfied = []
        todo = [out]
        while todo:
            v = todo.pop()
            for c in v.constraints:
                if not c.is_satisfied():
                    unsatisfied.append(c)
            determining = v.determined_by
            for nxt in v.constraints:
                if nxt is not determining and nxt.is_satisfied():
                    nxt.recalculate()
                    todo.append(nxt.output())
        return unsatisfied
    def add_constraints_consuming_to(self, v, coll):
        determining = v.determined_by
        for c in v.constraints:
            if c is not determining and c.is_satisfied():
                coll.append(c)

total = 0

def chain_test(n):
    global planner, total
    planner = Planner()
    prev = first = last = None
    for i in range(n + 1):
        v = Variable()
        if prev is not None:
            EqualityConstraint(prev, v, REQUIRED)
        if i == 0: first = v
        if i == n: last = v
        prev = v
    StayConstraint(last, STRONG_DEFAULT)
    edit = EditConstraint(first, PREFERRED)
    plan = planner.extract_plan_from_constraints([edit])
    for i in range(100):
        first.value = i
        plan.execute()
        total += last.value
        if last.value != i:
            print("Chain test failed.")

def change(v, new_value):
    global total
    edit = EditConstraint(v, PREFERRED)
    plan = planner.extract_plan_from_constraints([edit])
    for i in range(10):
        v.value = new_value
        plan.execute()
    edit.destroy_constraint()

def projection_test(n):
    global planner, total
    planner = Planner()
    scale = Variable(10)
    offset = Variable(1000)
    src = dst = None
    dests = []
    for i in range(n):
        src = Variable(i)
        dst = Variable(i)
        dests.append(dst)
        StayConstraint(src, NORMAL)
        ScaleConstraint(src, scale, offset, dst, REQUIRED)
    change(src, 17)
    total += dst.value
    if dst.value != 1170: print("Projection 1 failed")
    change(dst, 1050)
    total += src.value
    if src.value != 5: print("Projection 2 failed")
    change(scale, 5)
    for i in range(n - 1):
        total += dests[i].value
        if dests[i].value != i * 5 + 1000: print("Projection 3 failed")
    change(offset, 2000)
    for i in range(n - 1):
        total += dests[i].value
        if dests[i].value != i * 5 + 2000: print("Projection 4 failed")

for i in range(400):
    chain_test(100)
    projection_test(100)
print(int(total))
