-- Answers the form that the frame test posts: the field as it arrived, and
-- how it came (method, and whether the field was there at all).
local value = Request.Form("FIELD")
Response.Write("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Echo</title></head><body>")
Response.Write("<p id=\"method\">" .. Server.HTMLEncode(Request.ServerVariables("REQUEST_METHOD")) .. "</p>")
if value == nil then
  Response.Write("<p id=\"absent\">no FIELD</p>")
else
  Response.Write("<p id=\"echo\">" .. Server.HTMLEncode(value) .. "</p>")
end
Response.Write("</body></html>")
