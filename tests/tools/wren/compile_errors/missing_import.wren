import "no/such/module" for X // expect compile error: Could not find module 'no/such/module'
