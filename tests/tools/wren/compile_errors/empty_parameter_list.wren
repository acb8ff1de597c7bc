var f = Fn.new {|| 1 } // expect compile error: Error at '||'
