-- The smallest page: one write, no component.
Response.Write("<!DOCTYPE html><html><body><p>hello</p></body></html>")
